/*
 * Shows one underway result as two plots over time with a text summary below them. show_result
 * draws the filtered periods, keeps a copy of the result and then calls draw_particulate, which
 * reads that copy alone; a new choice in PD_Product can therefore redraw the lower plot without
 * the caller. Both plots count hours from the result's first time, so equal x values mean the same
 * moment. Channels are removed and built again at each drawing, since their number and titles
 * depend on the result and the choice.
 */
#include "underway_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "command_guard.h"
#include "plot.h"
#include "wavelength_frame.h"
#include "vxh_data.h"

// Qt::Window makes this a top-level window even when it has a parent, which still owns it. The
// plots, label and box are created without a parent and come to belong to this widget through the
// layouts.
TF_Underway::TF_Underway(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("F_Underway"));
    setWindowTitle(QStringLiteral("Underway"));
    Filtered = new Plot;
    Filtered->setObjectName(QStringLiteral("Filtered"));
    Filtered->set_title(QStringLiteral("Filtered periods (dissolved matter and drift)"));
    Filtered->set_axis_label(Plot::Axis::x, QStringLiteral("Time (h from the first sample)"));
    Filtered->set_axis_label(Plot::Axis::y, QStringLiteral("a, c (1/m)"));
    Filtered->set_legend_visible(true);
    Particulate = new Plot;
    Particulate->setObjectName(QStringLiteral("Particulate"));
    Particulate->set_title(QStringLiteral("Particulate, binned"));
    Particulate->set_axis_label(Plot::Axis::x, QStringLiteral("Time (h from the first sample)"));
    Particulate->set_axis_label(Plot::Axis::y, QStringLiteral("ap, cp (1/m)"));
    Particulate->set_legend_visible(true);
    L_Summary = new QLabel;
    L_Summary->setObjectName(QStringLiteral("L_Summary"));
    L_Summary->setWordWrap(true);
    PD_Product = new QComboBox;
    PD_Product->setObjectName(QStringLiteral("PD_Product"));
    // The order of the items is part of the code: draw_particulate takes item 0 as ap and cp and
    // uses the others, less one, as an index into its table of products.
    PD_Product->addItems({QStringLiteral("ap, cp"), QStringLiteral("chl_lh (mg m-3)"), QStringLiteral("gamma"),
                          QStringLiteral("poc (mg m-3)")});
    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("Plot:")));
    choice->addWidget(PD_Product);
    choice->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Filtered, 1);
    layout->addLayout(choice);
    layout->addWidget(Particulate, 1);
    layout->addWidget(L_Summary);
    resize(760, 640);
    connect(PD_Product, &QComboBox::activated, this, vx::views::guarded([this] { draw_particulate(); }));
}

void TF_Underway::show_result(const vx::core::UnderwayResult& r, const QString& file) {
    const double t0 = static_cast<double>(r.first);
    // Milliseconds to hours: a time 5,400,000 ms after r.first gives 1.5.
    auto hours = [t0](vx::core::UtcMs t) { return (static_cast<double>(t) - t0) / 3.6e6; };
    auto channel = [](Plot* p, const QString& title, const std::vector<double>& x, const std::vector<double>& y) {
        const int ch = p->add_channel(title);
        p->set_markers(ch, true);
        p->set_points(ch, x, y);
    };
    Filtered->remove_all_channels();
    std::vector<double> x;
    for (const auto& m : r.filtered) x.push_back(hours(m.mid));
    for (const auto& [is_a, nm] : {std::pair{true, 440.0}, std::pair{true, 676.0}, std::pair{false, 440.0}, std::pair{false, 676.0}}) {
        const auto& wl = is_a ? r.a_wl : r.c_wl;
        // The meter's own wavelength nearest the one wanted is drawn, and the legend gives that
        // one: with 438.5 as the nearest to 440 the title is "a(438.5)". The same k indexes each
        // period's spectrum, so the spectra must follow the order of the wavelength list.
        const std::size_t k = nearest_index(nm, wl);
        std::vector<double> y;
        for (const auto& m : r.filtered) y.push_back((is_a ? m.a : m.c)[k]);
        channel(Filtered, QStringLiteral("%1(%2)").arg(is_a ? QStringLiteral("a") : QStringLiteral("c")).arg(wl[k]), x, y);
    }
    Filtered->fit_all();
    // Must come before draw_particulate, which reads result_ and not r.
    result_ = r;
    draw_particulate();
    QString text = QStringLiteral("%1: %2 bins, %3 filtered periods, from %4 to %5 UTC.")
                       .arg(file)
                       .arg(r.bins.size())
                       .arg(r.filtered.size())
                       .arg(QString::fromStdString(vx::core::format_utc(r.first, false)),
                            QString::fromStdString(vx::core::format_utc(r.last, false)));
    // The line on flags is added only when at least one bin was evaluated, so that a run without
    // quality control does not read as one with 0 suspect and 0 failed.
    if (std::any_of(r.bins.begin(), r.bins.end(), [](const auto& b) { return b.qc.aggregate != vx::core::QcFlag::not_evaluated; })) {
        const auto bins_flagged = [&](vx::core::QcFlag f) {
            return std::count_if(r.bins.begin(), r.bins.end(), [f](const auto& b) { return b.qc.aggregate == f; });
        };
        text += QStringLiteral("\nQuality flags: %1 bins suspect, %2 failed.")
                    .arg(bins_flagged(vx::core::QcFlag::suspect))
                    .arg(bins_flagged(vx::core::QcFlag::fail));
    }
    for (const std::string& w : r.warnings) text += QStringLiteral("\n") + QString::fromStdString(w);
    L_Summary->setText(text);
    setWindowTitle(QStringLiteral("Underway - %1").arg(file));
}

// Draws the lower plot from result_ in three steps: the chosen curves, the flagged bins over the
// first of those curves, then the fit of the axes. x and each y hold one value per bin, in the
// order of r.bins.
void TF_Underway::draw_particulate() {
    const vx::core::UnderwayResult& r = result_;
    const double t0 = static_cast<double>(r.first);
    std::vector<double> x;
    for (const auto& b : r.bins) x.push_back((static_cast<double>(b.time) - t0) / 3.6e6);
    Particulate->remove_all_channels();
    auto channel = [this, &x](const QString& title, const std::vector<double>& y) {
        const int ch = Particulate->add_channel(title);
        Particulate->set_markers(ch, true);
        Particulate->set_points(ch, x, y);
    };
    std::vector<double> first;  // the values the flags are drawn over
    const int item = PD_Product->currentIndex();
    if (item > 0) {
        // Pointers to members in the order of the box's items after "ap, cp": item 2, gamma, reads
        // products[1].
        static constexpr double vx::core::UnderwayBin::*products[] = {
            &vx::core::UnderwayBin::chl_lh, &vx::core::UnderwayBin::gamma, &vx::core::UnderwayBin::poc};
        std::vector<double> y;
        for (const auto& b : r.bins) y.push_back(b.*products[item - 1]);
        channel(PD_Product->itemText(item), y);
        // The values are moved out only after the channel was drawn from them.
        first = std::move(y);
        Particulate->set_axis_label(Plot::Axis::y, PD_Product->itemText(item));
    } else {
        for (const auto& [is_a, nm] : {std::pair{true, 440.0}, std::pair{true, 676.0}, std::pair{false, 660.0}}) {
            const auto& wl = is_a ? r.a_wl : r.c_wl;
            // An empty list has no nearest wavelength to index, so its curve is left out and the
            // other channel's are still drawn.
            if (wl.empty()) continue;
            const std::size_t k = nearest_index(nm, wl);
            std::vector<double> y;
            for (const auto& b : r.bins) y.push_back((is_a ? b.ap : b.cp)[k]);
            channel(QStringLiteral("%1(%2)").arg(is_a ? QStringLiteral("ap") : QStringLiteral("cp")).arg(wl[k]), y);
            // The flags go over the first curve that has values: ap near 440 nm, or cp near 660 nm
            // when there are no absorption wavelengths.
            if (first.empty()) first = std::move(y);
        }
        Particulate->set_axis_label(Plot::Axis::y, QStringLiteral("ap, cp (1/m)"));
    }
    const bool flagged = std::any_of(r.bins.begin(), r.bins.end(),
                                     [](const auto& b) { return b.qc.aggregate != vx::core::QcFlag::not_evaluated; });
    if (flagged && !first.empty()) {
        for (const auto& [flag, title] : {std::pair{vx::core::QcFlag::suspect, "suspect bins"},
                                          std::pair{vx::core::QcFlag::fail, "failed bins"}}) {
            std::vector<double> fx, fy;
            for (std::size_t n = 0; n < r.bins.size(); ++n)
                if (r.bins[n].qc.aggregate == flag) fx.push_back(x[n]), fy.push_back(first[n]);
            const int ch = Particulate->add_channel(QString::fromLatin1(title), WavelengthFrame::flag_colour(flag));
            // Without lines, since flagged bins may lie far apart and a line would run across the
            // unflagged bins between them.
            Particulate->set_lines(ch, false);
            Particulate->set_markers(ch, true);
            Particulate->set_points(ch, fx, fy);
        }
    }
    // Last, so that the range takes in every channel added above.
    Particulate->fit_all();
}
