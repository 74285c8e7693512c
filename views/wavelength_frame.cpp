/*
 * Draws absorption and attenuation at one wavelength each, or the fitted temperature or a product
 * in their place, with quality flags marked over a and c. Scroll bars, options and redraws all
 * lead to update_channels, which takes the points' coordinates from sample_keys and hands the
 * finished series to place. Three records make small updates cheap: keys_ holds the coordinates,
 * shown_ the wavelength and sample count of each curve, and flags_shown_ the flags last drawn.
 * They must be dropped whenever the curves they describe are cleared, or a later update would
 * extend a curve that is gone.
 */
#include "wavelength_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "command_guard.h"
#include "data_products.h"
#include "panel_widgets.h"
#include "plot.h"
#include "series.h"
#include "task_pool.h"
#include "view_host.h"
#include "vxh_data.h"

namespace {

// The bar's value is an index into a channel's wavelength list, so one step is one wavelength. The
// upper end comes from set_bar_ranges once there is data.
QScrollBar* wavelength_bar(const char* name) {
    auto* bar = named<QScrollBar>(name, Qt::Horizontal);
    bar->setMinimum(0);
    bar->setSingleStep(1);
    bar->setPageStep(0);
    return bar;
}

}  // namespace

// One pool serves every frame, and its size is fixed by the first call. A limit of 8 gives 7
// threads; 0 and 1 both give 0, as std::max keeps the unsigned subtraction from wrapping round to
// a huge count.
vx::core::TaskPool& WavelengthFrame::drawing_pool() {
    // Started at the first drawing, after the thread count was chosen; its threads wait between
    // drawings, so a redraw pays for none to start.
    static vx::core::TaskPool pool(std::max<std::size_t>(vx::core::thread_limit(), 1) - 1);
    return pool;
}

// The channels must be added in this order, because the rest of the class addresses them by
// number: 0 for a, 1 for c, then fitted_channel, the flag channels and product_channel.
WavelengthFrame::WavelengthFrame(QWidget* parent, const QString& title, const QString& a_caption,
                                 const QString& c_caption)
    : TFr_ParentFrame(parent) {
    iXYPlot1 = named<Plot>("iXYPlot1");
    iXYPlot1->set_title(title);
    for (const auto& [name, colour] : {std::pair{QStringLiteral("Absorption"), QColor()},
                                       std::pair{QStringLiteral("Attenuation"), QColor(Qt::blue)}}) {
        const int ch = iXYPlot1->add_channel(name, colour);
        iXYPlot1->set_lines(ch, false);
        iXYPlot1->set_markers(ch, true);
    }
    const int fitted = iXYPlot1->add_channel(QStringLiteral("Fitted temperature"), QColor(200, 30, 30));
    iXYPlot1->set_lines(fitted, false);
    iXYPlot1->set_markers(fitted, true);
    iXYPlot1->set_in_legend(fitted, false);
    // Matched by position with shown_flags: a flag added there needs its title at the same place
    // here.
    static const char* const flag_titles[] = {"Suspect", "Fail", "Missing"};
    // Channels 3 to 8, in the order flag_channel counts them: a then c of each flag.
    for (std::size_t f = 0; f < shown_flags.size(); ++f)
        for (int n = 0; n < 2; ++n) {
            const int ch = iXYPlot1->add_channel(QString::fromLatin1(flag_titles[f]), flag_colour(shown_flags[f]));
            iXYPlot1->set_lines(ch, false);
            iXYPlot1->set_markers(ch, true);
            iXYPlot1->set_in_legend(ch, false);
        }
    L_awl = named<QLabel>("L_awl", a_caption);
    L_cwl = named<QLabel>("L_cwl", c_caption);
    SB_awl = wavelength_bar("SB_awl");
    SB_cwl = wavelength_bar("SB_cwl");
    CB_Sync = named<QCheckBox>("CB_Sync", QStringLiteral("Synchronize Wavelengths"));
    CB_Sync->setChecked(true);
    CB_Fitted = named<QCheckBox>("CB_Fitted", QStringLiteral("Fitted temperature"));
    // Stays disabled until update_channels finds a fit that covers the data set; CB_Flags below
    // likewise waits for draw_flags to find usable flags.
    CB_Fitted->setEnabled(false);
    CB_Fitted->setToolTip(QStringLiteral("Plot each sample's fitted temperature (\u00b0C) in place of a and c; choose "
                                         "\"Fitted\" as the temperature source on \"Post Processing\" first."));
    const int product = iXYPlot1->add_channel(QStringLiteral("Product"), QColor(0, 140, 70));
    iXYPlot1->set_lines(product, false);
    iXYPlot1->set_markers(product, true);
    iXYPlot1->set_in_legend(product, false);
    PD_Product = named<QComboBox>("PD_Product");
    // product_shown returns the index of these items, and draw_product and label_values test it by
    // number, so a new item or a new order must be carried into both.
    PD_Product->addItems({QStringLiteral("a and c"), QStringLiteral("chl_lh (mg m-3)"), QStringLiteral("gamma"),
                          QStringLiteral("poc (mg m-3)")});
    PD_Product->setToolTip(QStringLiteral("Plot a and c, or each sample's product in their place: chlorophyll from the "
                                          "676 nm line height, the power-law slope of c, or POC (the POC slope of the Post Processing tab x c(660))."));
    CB_Flags = named<QCheckBox>("CB_Flags", QStringLiteral("Quality flags"));
    CB_Flags->setChecked(true);
    CB_Flags->setEnabled(false);
    CB_Flags->setToolTip(QStringLiteral("Colour the points of samples flagged suspect (orange), fail (magenta) or missing "
                                        "(grey); tick \"Quality flags\" on \"Post Processing\" first."));
    B_Grab = named<QPushButton>("B_Grab", QStringLiteral("Grab"));
    B_Grab->setToolTip(QStringLiteral("Grab: the samples between the two cursors, both ends included, to the "
                                      "\"Selected Data\" window."));

    auto* bars = new QGridLayout;
    bars->addWidget(L_awl, 0, 0);
    bars->addWidget(SB_awl, 0, 1);
    bars->addWidget(L_cwl, 1, 0);
    bars->addWidget(SB_cwl, 1, 1);
    bars->setColumnStretch(1, 1);
    // Wide enough for "A wavelength: 1234.5" so the bars do not jump as the captions change.
    L_awl->setMinimumWidth(L_awl->fontMetrics().horizontalAdvance(QStringLiteral("A wavelength: 0000.0 ")));
    options_ = new QHBoxLayout;
    options_->addWidget(CB_Sync);
    options_->addWidget(CB_Fitted);
    options_->addWidget(CB_Flags);
    options_->addWidget(new QLabel(QStringLiteral("Plot:")));
    options_->addWidget(PD_Product);
    options_->addWidget(B_Grab);
    // The stretch must stay the last item of the row: add_option inserts just before it.
    options_->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(iXYPlot1, 1);
    layout->addLayout(bars);
    layout->addLayout(options_);

    connect(SB_awl, &QScrollBar::valueChanged, this, vx::views::guarded([this] { SB_awlChange(); }));
    connect(SB_cwl, &QScrollBar::valueChanged, this, vx::views::guarded([this] { SB_cwlChange(); }));
    connect(iXYPlot1, &Plot::point_clicked, this, vx::views::guarded(this, &WavelengthFrame::iXYPlot1ClickDataPoint));
    connect(iXYPlot1, &Plot::cursor_update, this, vx::views::guarded(this, &WavelengthFrame::iXYPlot1BeforeDataCursorUpdate));
    connect(B_Grab, &QPushButton::clicked, this, vx::views::guarded(this, &WavelengthFrame::B_GrabClick));
    // Redraws without fit_all, so the user's zoom stays; the marks lie on points already in the
    // plot. The product and fitted choices below put other quantities on the axis and so need a
    // new range.
    connect(CB_Flags, &QCheckBox::clicked, this, vx::views::guarded([this] { Redraw(); }));
    connect(PD_Product, &QComboBox::activated, this, vx::views::guarded([this] {
                Redraw();
                iXYPlot1->fit_all();
            }));
    connect(CB_Fitted, &QCheckBox::clicked, this, [this] {
        Redraw();
        iXYPlot1->fit_all();
    });
}

// The size test ensures that records[n] belongs to sample n. Samples appended after the fit make
// the sizes differ, and the option is then no longer offered.
bool WavelengthFrame::fitted_available() const {
    return data != nullptr && !data->is_processed && data->corrections.temp_source == vx::core::EnvSource::fitted &&
           data->fit_state.valid && data->fitted_per_sample.records.size() == data->samples.size();
}

// A chosen product wins over a ticked CB_Fitted, so at most one of them stands in for a and c.
bool WavelengthFrame::fitted_shown() const {
    return product_shown() == 0 && CB_Fitted->isChecked() && fitted_available();
}

// 0 means a and c. It is also the answer without data, and for the index of -1 that a combo box
// gives when nothing is selected.
int WavelengthFrame::product_shown() const { return data != nullptr ? std::max(0, PD_Product->currentIndex()) : 0; }

// Computes the one product chosen and draws it on its own channel, whose title follows the choice.
// Without a poc_slope function the default slope of the options holds.
void WavelengthFrame::draw_product(std::size_t count, std::span<const double> keys) {
    vx::core::ProductChoice choice;
    const int item = product_shown();
    choice.chl_lh = item == 1;
    choice.gamma = item == 2;
    choice.poc = item == 3;
    if (poc_slope) choice.poc_options.slope = poc_slope();
    const vx::core::ProductColumns columns = vx::core::products_of(*data, choice);
    iXYPlot1->set_channel_title(product_channel, PD_Product->itemText(item));
    // gamma comes with its fit's r2, after it: the first column is the one chosen.
    if (!columns.values.empty()) {
        const std::vector<double>& v = columns.values.front();
        // The column may be shorter than the samples drawn; cutting keys and values to the same n
        // keeps them in pairs.
        const std::size_t n = std::min(count, v.size());
        place(product_channel, keys.first(n), std::span(v).first(n), 0, false);
    }
}

void WavelengthFrame::label_values() {
    if (const int item = product_shown()) {
        iXYPlot1->set_axis_label(values_axis(), PD_Product->itemText(item));
        // gamma, item 2, is the slope of a power law and has no unit; the other two products are
        // concentrations.
        iXYPlot1->set_axis_scale(values_axis(), 0, 1, item == 2 ? QString() : QStringLiteral("mg m-3"));
        return;
    }
    const bool fitted = fitted_shown();
    iXYPlot1->set_axis_label(values_axis(),
                             fitted ? QStringLiteral("Fitted temperature (\u00b0C)") : QStringLiteral("a, c (1/m)"));
    iXYPlot1->set_axis_scale(values_axis(), 0, 1, fitted ? QStringLiteral("\u00b0C") : QStringLiteral("1/m"));
}

// Going live releases the cursors and hides what works with them, then lets the plot run on.
// Leaving live brings back the two plot buttons but not B_Grab, which appears only with the next
// cursor update that finds the cursors pressed.
void WavelengthFrame::SetRealTime(bool live) {
    if (live) {
        iXYPlot1->set_cursor_pressed(false);
        iXYPlot1->set_select_button_visible(false);
        iXYPlot1->set_cursor_button_visible(false);
        B_Grab->hide();
        iXYPlot1->resume();
    } else {
        iXYPlot1->set_cursor_button_visible(true);
        iXYPlot1->set_select_button_visible(true);
    }
}

void WavelengthFrame::iXYPlot1BeforeDataCursorUpdate(int) { B_Grab->setVisible(iXYPlot1->cursor_pressed()); }

double WavelengthFrame::cursor_position(int cursor) const { return iXYPlot1->cursor_value(cursor); }

// Turns the two cursor positions into sample indices by a scan of every drawn sample, which needs
// no sorted coordinates: pressures may rise and fall along a cast.
void WavelengthFrame::B_GrabClick() {
    const std::size_t count = data ? std::min(drawn_samples(), data->samples.size()) : 0;
    if (count == 0 || host == nullptr) return;
    // The sample nearest each cursor; the first of equally near ones.
    const auto nearest = [&](double v) {
        std::size_t best = 0;
        double best_distance = std::abs(v - grab_coordinate(0));
        for (std::size_t i = 1; i < count; ++i) {
            const double distance = std::abs(v - grab_coordinate(i));
            // Strictly less, so a tie keeps the earlier sample: with coordinates 1, 2 and 3 and a
            // cursor at 2.5, samples 1 and 2 are both 0.5 away and sample 1 is taken.
            if (distance < best_distance) {
                best = i;
                best_distance = distance;
            }
        }
        return int(best);
    };
    const int i1 = nearest(cursor_position(0));
    const int i2 = nearest(cursor_position(1));
    // Either cursor may be the one further along, so the indices are put in order here.
    host->ShowSelectedRange(true, std::min(i1, i2), std::max(i1, i2));
}

void WavelengthFrame::add_option(QWidget* control) { options_->insertWidget(options_->count() - 1, control); }

void WavelengthFrame::Redraw() { update_channels(true); }

void WavelengthFrame::SB_awlChange() { bar_moved(SB_awl, true); }
void WavelengthFrame::SB_cwlChange() { bar_moved(SB_cwl, false); }

// Moving the other bar fires its own handler only when its position changes, so the two settle
// after a few exchanges.
void WavelengthFrame::bar_moved(QScrollBar* moved, bool moved_is_a) {
    // With the wavelengths synchronized, setValue runs the other bar's handler before it returns.
    // For a and c, the final update_channels(false) then skips a curve that the inner call has
    // already brought up to date.
    if (data == nullptr) return;
    const std::vector<double>& own = moved_is_a ? data->a_wavelengths : data->c_wavelengths;
    const std::vector<double>& other = moved_is_a ? data->c_wavelengths : data->a_wavelengths;
    if (own.empty()) return;
    const auto at = std::size_t(moved->value());
    if (CB_Sync->isChecked() && at < own.size() && !other.empty())
        (moved_is_a ? SB_cwl : SB_awl)->setValue(int(nearest_index(own[at], other)));
    update_channels(false);
}

void WavelengthFrame::iXYPlot1ClickDataPoint(int channel, int index) {
    // A flag channel holds a point (or a gap) for every sample, a at even channels, c at odd.
    const bool a = channel >= flag_channel(0, false) ? (channel - flag_channel(0, false)) % 2 == 0 : channel == 0;
    // A point's place in its channel need not be its sample's index, hence the conversion. As an
    // example of the test above, channel 5 is two past the first flag channel, 3, and so belongs
    // to a; channel 4 belongs to c.
    if (host != nullptr) host->ShowSelectedLine(a, int(sample_of_point(channel, index)));
}

// The one source of the flags' colours, used by the underway window too. They must agree with the
// colour names in the tool tip of CB_Flags. Any other flag gives an invalid QColor.
QColor WavelengthFrame::flag_colour(vx::core::QcFlag flag) {
    switch (flag) {
        case vx::core::QcFlag::suspect: return {255, 140, 0};
        case vx::core::QcFlag::fail: return {230, 0, 230};
        case vx::core::QcFlag::missing: return {128, 128, 128};
        default: return {};
    }
}

void WavelengthFrame::clear_flags() {
    for (std::size_t f = 0; f < shown_flags.size(); ++f)
        for (const bool c : {false, true}) {
            iXYPlot1->clear(flag_channel(f, c));
            iXYPlot1->set_in_legend(flag_channel(f, c), false);
        }
    // Forgetting what was drawn keeps draw_flags from taking a later, equal request as already
    // done.
    flags_shown_ = {};
}

// Marks the flagged samples by drawing them again, on a channel for each flag and curve, at the
// values of a and c. series and keys are functions so that their cost is paid only once the early
// returns are passed.
void WavelengthFrame::draw_flags(std::size_t ia, std::size_t ic, std::size_t count, bool all, const Series& series,
                                 const std::function<std::span<const double>()>& keys) {
    std::shared_ptr<const vx::core::QcResult> flags;
    // An acquisition's tick draws the new samples only; flags come with the next full drawing.
    if (all && quality_flags) flags = quality_flags(*data);
    else if (!all) flags = flags_shown_.flags;
    // The flags must cover every drawn sample. A set computed before more samples were appended is
    // too short: the box is disabled and the old marks are removed until a full drawing fetches
    // new flags.
    const bool usable = flags != nullptr && flags->aggregate.size() >= count && count > 0;
    CB_Flags->setEnabled(usable);
    if (!usable || !CB_Flags->isChecked()) {
        if (flags_shown_.flags != nullptr) clear_flags();
        return;
    }
    FlagsShown wanted{flags, ia, ic, count};
    if (!all && wanted == flags_shown_) return;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    for (const bool c : {false, true}) {
        const std::vector<double>& values = series(c ? 1 : 0);
        for (std::size_t f = 0; f < shown_flags.size(); ++f) {
            // One entry per sample, NaN where the flag does not apply, so that point n is still
            // sample n when it is clicked.
            std::vector<double> marked(count, nan);
            bool any = false;
            for (std::size_t n = 0; n < count && n < values.size(); ++n)
                if (flags->aggregate[n] == shown_flags[f]) {
                    marked[n] = values[n];
                    any = true;
                }
            const int ch = flag_channel(f, c);
            place(ch, keys().first(count), marked, 0, false);
            // One legend entry per flag that is drawn.
            iXYPlot1->set_in_legend(ch, any && !c);
        }
    }
    flags_shown_ = std::move(wanted);
}

// Returns false and leaves the bars alone when either list is empty, as the maximum would be -1.
// Lowering a maximum below the bar's value moves the value, which fires the bar's handler.
bool WavelengthFrame::set_bar_ranges() {
    if (data == nullptr || data->a_wavelengths.empty() || data->c_wavelengths.empty()) return false;
    SB_awl->setMaximum(int(data->a_wavelengths.size()) - 1);
    SB_cwl->setMaximum(int(data->c_wavelengths.size()) - 1);
    return true;
}

// Empties every curve along with the records kept of them. Spans taken from keys_ earlier are
// invalid afterwards.
void WavelengthFrame::clear_channels() {
    keys_.clear();
    for (int ch = 0; ch <= fitted_channel; ++ch) iXYPlot1->clear(ch);
    iXYPlot1->clear(product_channel);
    clear_flags();
    shown_ = {};
}

// With all true everything is computed afresh, as the data may have changed. With false the
// existing points are taken as still valid: only appended samples are added, and a curve is drawn
// whole only if its wavelength changed.
void WavelengthFrame::update_channels(bool all) {
    if (data == nullptr || data->samples.empty()) return;
    const auto ia = std::size_t(SB_awl->value());
    const auto ic = std::size_t(SB_cwl->value());
    // A bar can stand beyond a list when the data set was replaced by one with fewer wavelengths;
    // the plot is then left as it is.
    if (ia >= data->a_wavelengths.size() || ic >= data->c_wavelengths.size()) return;

    L_awl->setText(QString::asprintf("A wavelength: %4.1f", data->a_wavelengths[ia]));
    L_cwl->setText(QString::asprintf("C wavelength: %4.1f", data->c_wavelengths[ic]));

    const std::size_t count = std::min(drawn_samples(), data->samples.size());
    vx::core::TaskPool& pool = drawing_pool();
    // Where samples stand along the plot's other axis (times, pressures): read on every core at
    // a redraw (a CTD merged again moves the pressures), kept for a bar's step, and extended by
    // the samples appended since.
    if (all || keys_.size() > count) keys_.clear();
    // Gives the coordinates from sample first on, reading only those not yet in keys_. With 1000
    // kept and a count of 1010, it reads 1000 to 1009. The pieces are filled on several threads,
    // each writing its own part, so sample_keys must be able to run concurrently. The span lasts
    // until keys_ is next resized or cleared.
    const auto keys_from = [&](std::size_t first) -> std::span<const double> {
        if (const std::size_t have = keys_.size(); have < count) {
            keys_.resize(count);
            vx::core::fill_in_pieces(pool, count - have, [&](std::size_t from, std::size_t to) {
                sample_keys(have + from, std::span(keys_).subspan(have + from, to - from));
            });
        }
        return std::span<const double>(keys_).subspan(first, count - first);
    };

    CB_Fitted->setEnabled(fitted_available());
    // The legend names what is drawn: a and c, or the fitted temperature or a product in their place.
    const bool fitted = fitted_shown();
    const bool product = product_shown() != 0;
    iXYPlot1->set_in_legend(0, !fitted && !product);
    iXYPlot1->set_in_legend(1, !fitted && !product);
    iXYPlot1->set_in_legend(fitted_channel, fitted);
    iXYPlot1->set_in_legend(product_channel, product);
    if (product) {
        // Clear before asking for the keys: clear_channels empties keys_, and a span taken earlier
        // would point at dropped values.
        clear_channels();
        draw_product(count, keys_from(0));
        label_values();
        channels_updated();
        return;
    }
    if (fitted) {
        // Only samples whose temperature was fitted: the others kept their starting one.
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto& records = data->fitted_per_sample.records;
        const auto& outcome = data->fit_state.outcome;
        // NaN leaves a gap for each sample without a fit while the indices still match the
        // samples.
        std::vector<double> t(count, nan);
        for (std::size_t n = 0; n < count; ++n)
            if (n < outcome.size() && outcome[n] == vx::core::FitOutcome::fitted) t[n] = records[n].temperature;
        clear_channels();
        place(fitted_channel, keys_from(0), t, 0, false);
        label_values();
        channels_updated();
        return;
    }
    // What stood in place of a and c goes; a and c are drawn afresh.
    for (const int ch : {fitted_channel, product_channel})
        if (iXYPlot1->point_count(ch) > 0) {
            iXYPlot1->clear(ch);
            shown_ = {};
            // Goes on as a full drawing, so that neither curve is extended from a state that no
            // longer holds.
            all = true;
        }
    const std::pair<VXH_Data::Channel, std::size_t> chosen[] = {{VXH_Data::channel_a, ia},
                                                                {VXH_Data::channel_c, ic}};
    // Each channel's whole series, when this drawing computed it (the flags reuse it).
    std::array<std::vector<double>, 2> whole;
    for (int ch = 0; ch < 2; ++ch) {
        const auto [channel, k] = chosen[ch];
        Shown& shown = shown_[std::size_t(ch)];
        // Appending is possible only for the same wavelength and no fewer samples. If 1000 samples
        // at index 5 are shown and the count is now 1010, only 10 values are computed; at index 6
        // the series starts again from 0.
        const bool extend = !all && shown.index == int(k) && shown.count <= count;
        // Nothing new for this curve: moving one bar leaves the other's curve untouched.
        if (extend && shown.count == count) continue;
        const std::size_t first = extend ? shown.count : 0;
        std::vector<double> values = vx::core::corrected_series(*data, channel, k, first, pool);
        // Keys and values must have the same length, and samples past count are not drawn.
        values.resize(count - first);
        place(ch, keys_from(first), values, first, extend);
        shown = {int(k), count};
        // Only a series that starts at sample 0 can serve the flags, which index it by sample. The
        // move comes after place has read the values.
        if (first == 0) whole[std::size_t(ch)] = std::move(values);
    }
    // Hands draw_flags a curve's full series, computing it only if the loop above did not, as
    // after an append. The reference points into whole and so is good only within this call.
    const Series series = [&](int ch) -> const std::vector<double>& {
        std::vector<double>& v = whole[std::size_t(ch)];
        if (v.empty()) {
            const auto [channel, k] = chosen[ch];
            v = vx::core::corrected_series(*data, channel, k, 0, pool);
        }
        return v;
    };
    // The keys of every sample only when flags are drawn: a tick reads no more than its new samples.
    draw_flags(ia, ic, count, all || flags_shown_.ia != ia || flags_shown_.ic != ic, series,
               [&] { return keys_from(0); });
    label_values();
    channels_updated();
}
