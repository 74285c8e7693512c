/*
 * Draws channels of points with QCustomPlot below a small toolbar, with two draggable cursors and
 * export to images. New points wait in their channel's pending list; a short timer gathers the
 * requests, and refresh then flushes the points into the graphs, moves the axes while tracking is
 * on, and redraws. A graph holds its points sorted by key, so a channel's order list leads from a
 * drawn position back to the sample number that callers use. The program's own range changes are
 * wrapped in setting_range_; one arriving without it counts as the user's and ends the tracking
 * until resume or fit_all.
 */
#include "plot.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "command_guard.h"
#include "dialogs.h"
#include "error.h"
#include "out_file.h"

namespace {

// Several refreshes a second are enough for the eye and keep large data cheap.
constexpr int kRefreshMs = 40;
// How near (in pixels) a press must be to a cursor to grab it.
constexpr double kCursorGrab = 6.0;

// Taken in turn by channels added without a colour; the eighth such channel starts again at red.
const QColor kPalette[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta, Qt::darkCyan, Qt::darkYellow, Qt::black};
// The two cursors, told apart from each other and from the data's red and blue.
const QColor kCursorColour[] = {QColor(0xd9, 0x5f, 0x02), QColor(0x1b, 0x9e, 0x77)};

// Tick labels of a scaled axis: the ticks stand where the scaled values are round numbers.
class ScaledTicker : public QCPAxisTicker {
public:
    // Ticks are counted from origin, and factor, which must not be 0, turns axis units into label
    // units: with origin 5000 and factor 0.001, a tick at 7000 is labelled 2.
    ScaledTicker(double origin, double factor) : factor_(factor) { setTickOrigin(origin); }

protected:
    // The step is chosen on the scaled range and turned back into axis units: with factor 0.001, a
    // step of 25 is returned as 25000. step_ is kept for getTickLabel, which QCustomPlot calls
    // afterwards.
    double getTickStep(const QCPRange& range) override {
        step_ = QCPAxisTicker::getTickStep(QCPRange(range.lower * factor_, range.upper * factor_));
        return step_ / factor_;
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar format, int precision) override {
        double v = (tick - tickOrigin()) * factor_;
        // The tick at the origin itself, not a rounding residue of it.
        if (std::abs(v) < 1e-6 * step_) v = 0;
        return QCPAxisTicker::getTickLabel(v, locale, format, precision);
    }

private:
    double factor_;
    double step_ = 1;  // in scaled units
};

}  // namespace

// Builds the toolbar, the plot with its legend column, the cursors and the timer, then connects
// them. The widgets, menu and timer belong to this widget through their Qt parents.
Plot::Plot(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(2, 2, 2, 2);
    const auto tool = [this, bar](const QString& text, bool checkable) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    cursor_button_ = tool(QStringLiteral("Cursor"), true);
    cursor_button_->setToolTip(QStringLiteral("Cursor: two lines to drag onto the data; their values show beside "
                                              "these buttons, and \"Grab\" takes the samples between them."));
    select_button_ = tool(QStringLiteral("Select"), true);
    select_button_->setToolTip(QStringLiteral("Select: drag the plot to move it, turn the mouse wheel to zoom. "
                                              "\"Resume\" or \"Zoom to fit\" shows all the data again."));
    resume_button_ = tool(QStringLiteral("Resume"), false);
    resume_button_->setToolTip(QStringLiteral("Resume: leave the cursors and Select, and show all the data again."));
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("cursor_readout"));
    readout_->setTextFormat(Qt::RichText);
    readout_->hide();
    bar->addWidget(readout_);
    bar->addStretch(1);
    layout->addLayout(bar);

    plot_ = new QCustomPlot(this);
    layout->addWidget(plot_, 1);
    // The legend stands right of the axes, so it never covers a point the user wants to click.
    // It sits at the top of a column of its own, clear of the widget's edge.
    plot_->axisRect()->insetLayout()->take(plot_->legend);
    auto* side = new QCPLayoutGrid;
    plot_->plotLayout()->addElement(0, 1, side);
    // A tiny stretch factor keeps the legend's column as narrow as its content and leaves the
    // width to the axes.
    plot_->plotLayout()->setColumnStretchFactor(1, 0.001);
    side->setMargins(QMargins(0, 0, 6, 0));
    side->addElement(0, 0, plot_->legend);
    // An empty element takes the height left over, which holds the legend at the top.
    side->addElement(1, 0, new QCPLayoutElement(plot_));
    side->setRowStretchFactor(0, 0.001);
    side->setRowSpacing(0);
    plot_->legend->setVisible(true);
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    plot_->setNoAntialiasingOnDrag(true);

    for (int i = 0; i < 2; ++i) {
        auto* line = new QCPItemStraightLine(plot_);
        line->setPen(QPen(kCursorColour[i], 1.5, Qt::DashLine));
        line->setVisible(false);
        cursor_line_[std::size_t(i)] = line;
    }

    refresh_timer_ = new QTimer(this);
    // One shot per request: changes that come close together share a single redraw.
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(kRefreshMs);
    connect(refresh_timer_, &QTimer::timeout, this, &Plot::refresh);

    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("Save as PNG..."), this, vx::views::guarded([this] { save_with_dialog(ImageFormat::png); }));
    menu_->addAction(QStringLiteral("Save as PDF..."), this, vx::views::guarded([this] { save_with_dialog(ImageFormat::pdf); }));
    menu_->addAction(QStringLiteral("Save as SVG..."), this, vx::views::guarded([this] { save_with_dialog(ImageFormat::svg); }));
    connect(plot_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->popup(plot_->mapToGlobal(pos)); });

    connect(cursor_button_, &QToolButton::toggled, this, [this](bool on) { show_cursors(on); });
    connect(select_button_, &QToolButton::toggled, this, [this](bool on) {
        plot_->setInteraction(QCP::iRangeDrag, on);
        plot_->setInteraction(QCP::iRangeZoom, on);
    });
    connect(resume_button_, &QToolButton::clicked, this, [this] {
        resume();
        fit_all();
    });

    // A range change that is not ours is the user panning or zooming: stop following the pts.
    for (QCPAxis* a : {plot_->xAxis, plot_->yAxis}) {
        // rangeChanged is sent from inside setRange, so the flag is still set when the change is
        // the program's own.
        connect(a, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
            if (setting_range_) return;
            tracking_ = false;
            emit view_moved_by_user();
        });
    }

    connect(plot_, &QCustomPlot::plottableClick, this,
            [this](QCPAbstractPlottable* plottable, int data_index, QMouseEvent* event) {
                if (event->button() != Qt::LeftButton || dragging_cursor_ >= 0) return;
                for (std::size_t i = 0; i < channels_.size(); ++i) {
                    Channel& c = channels_[i];
                    if (c.graph != plottable) continue;
                    if (data_index < 0 || data_index >= c.graph->dataCount()) return;
                    // The graph reports a drawn position. Samples with keys 3, 1, 2 are drawn as
                    // 1, 2, 3 with order {1, 2, 0}, so a click on the first point reports sample
                    // 1.
                    const int sample = c.order.empty() ? data_index : c.order[std::size_t(data_index)];
                    emit point_clicked(int(i), sample);
                    return;
                }
            });
    connect(plot_, &QCustomPlot::mousePress, this, vx::views::guarded(this, &Plot::on_mouse_press));
    connect(plot_, &QCustomPlot::mouseMove, this, vx::views::guarded(this, &Plot::on_mouse_move));
    connect(plot_, &QCustomPlot::mouseRelease, this, vx::views::guarded(this, &Plot::on_mouse_release));

    // An axis to look at before there is data. These calls request a refresh, so the timer must
    // exist by now.
    set_axis_min(Axis::x, 0.0);
    set_axis_span(Axis::x, 1.0);
    set_axis_min(Axis::y, 0.0);
    set_axis_span(Axis::y, 1.0);
}

Plot::~Plot() = default;

// ---- plot ------------------------------------------------------------------------------------

void Plot::set_title(const QString& title) {
    // The title's row is made on first use; inserting it at the top moves the axes and the legend
    // down one row.
    if (title_ == nullptr) {
        plot_->plotLayout()->insertRow(0);
        title_ = new QCPTextElement(plot_, title);
        plot_->plotLayout()->addElement(0, 0, title_);
    }
    title_->setText(title);
    request_refresh();
}

QString Plot::title() const { return title_ ? title_->text() : QString(); }

void Plot::set_legend_visible(bool visible) {
    plot_->legend->setVisible(visible);
    request_refresh();
}

bool Plot::legend_visible() const { return plot_->legend->visible(); }

int Plot::add_channel(const QString& title, const QColor& colour) {
    Channel c;
    c.graph = plot_->addGraph(axis(key_axis_), value_axis());
    c.graph->setName(title);
    c.graph->setAdaptiveSampling(true);
    const int n = int(std::size(kPalette));
    // A channel given its own colour does not use up one of the palette.
    c.graph->setPen(QPen(colour.isValid() ? colour : kPalette[next_colour_++ % n]));
    channels_.push_back(std::move(c));
    request_refresh();
    return int(channels_.size()) - 1;
}

// The channels after ch move down by one, so numbers a caller holds for them must be lowered too.
void Plot::remove_channel(int ch) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    plot_->removeGraph(c->graph);
    channels_.erase(channels_.begin() + ch);
    request_refresh();
}

void Plot::remove_all_channels() {
    plot_->clearGraphs();
    channels_.clear();
    next_colour_ = 0;
    request_refresh();
}

int Plot::channel_count() const { return int(channels_.size()); }

// ---- channels --------------------------------------------------------------------------------

Plot::Channel* Plot::channel(int ch) {
    // Null for a number out of range, which the callers treat as nothing to do. The pointer holds
    // only until a channel is added or removed.
    return ch >= 0 && ch < int(channels_.size()) ? &channels_[std::size_t(ch)] : nullptr;
}

const Plot::Channel* Plot::channel(int ch) const {
    return ch >= 0 && ch < int(channels_.size()) ? &channels_[std::size_t(ch)] : nullptr;
}

// Empties the points but keeps title, pen and axes. order and flushed must go with the points, as
// the next point is sample 0 again; the reversed infinities mark a channel without values.
void Plot::clear(int ch) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    c->graph->data()->clear();
    c->order.clear();
    c->pending.clear();
    c->flushed = 0;
    c->value_min = std::numeric_limits<double>::infinity();
    c->value_max = -std::numeric_limits<double>::infinity();
    request_refresh();
}

// The pair waits with its key first, as flush reads it, and is not in the graph until then.
void Plot::add_point(int ch, double x, double y) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    c->pending.push_back(keyed(x, y));
    request_refresh();
}

void Plot::add_points(int ch, std::span<const double> x, std::span<const double> y) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    // Surplus entries in the longer span are ignored.
    const std::size_t n = std::min(x.size(), y.size());
    c->pending.reserve(c->pending.size() + n);
    for (std::size_t i = 0; i < n; ++i) c->pending.push_back(keyed(x[i], y[i]));
    request_refresh();
}

// Replaces all points of a channel. When the keys are those already drawn, only the values are
// written over, which saves sorting and rebuilding the graph.
void Plot::set_points(int ch, std::span<const double> x, std::span<const double> y) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    const std::size_t n = std::min(x.size(), y.size());
    const bool by_x = key_axis_ == Axis::x;
    const std::span<const double> keys = (by_x ? x : y).first(n), values = (by_x ? y : x).first(n);
    if (!same_keys(*c, keys)) {
        clear(ch);
        add_points(ch, x, y);
        return;
    }
    const auto pts = c->graph->data();
    auto it = pts->begin();
    // The graph is sorted by key alone, so values can change in place; order finds the new value
    // belonging to each drawn point.
    for (std::size_t i = 0; it != pts->end(); ++it, ++i) it->value = values[c->order.empty() ? i : std::size_t(c->order[i])];
    // As flush counts them: the values of points whose key is not a number too.
    c->value_min = std::numeric_limits<double>::infinity();
    c->value_max = -std::numeric_limits<double>::infinity();
    for (const double v : values) {
        if (std::isnan(v)) continue;
        c->value_min = std::min(c->value_min, v);
        c->value_max = std::max(c->value_max, v);
    }
    request_refresh();
}

// True only when nothing is pending, the number of samples is the same and every drawn key equals
// the key given for its sample. Empty input gives false, so set_points then clears the channel.
bool Plot::same_keys(const Channel& c, std::span<const double> keys) const {
    if (!c.pending.empty() || keys.empty() || std::size_t(c.flushed) != keys.size()) return false;
    const auto pts = c.graph->data();
    // Points whose key is not a number are not drawn; no other may be missing.
    const auto drawn = std::size_t(std::count_if(keys.begin(), keys.end(), [](double k) { return !std::isnan(k); }));
    if (drawn != std::size_t(pts->size())) return false;
    auto it = pts->constBegin();
    for (std::size_t i = 0; it != pts->constEnd(); ++it, ++i)
        if (!(it->key == keys[c.order.empty() ? i : std::size_t(c.order[i])])) return false;
    return true;
}

// Counts samples taken, including pending ones and those that are not drawn because their key is
// not a number.
int Plot::point_count(int ch) const {
    const Channel* c = channel(ch);
    return c ? c->flushed + int(c->pending.size()) : 0;
}

// Hands the pending points to the graph. Points whose x does not fall below the last drawn x are
// appended where they are; otherwise the channel is sorted again, remembering each point's sample.
void Plot::flush(Channel& c) {
    if (c.pending.empty()) return;
    const auto pts = c.graph->data();
    bool append = true;
    // Minus infinity lets any first key of an empty graph pass as rising.
    double last = pts->isEmpty() ? -std::numeric_limits<double>::infinity() : (pts->constEnd() - 1)->key;
    for (const auto& [x, y] : c.pending) {
        // NaN needs its own test, since a comparison with it is false and would let it through.
        // After key 5, pending 5, 6, 7 can be appended, but 5, 4 cannot.
        if (std::isnan(x) || x < last) {
            append = false;
            break;
        }
        last = x;
    }
    for (const auto& point : c.pending) {
        const double y = point.second;
        // A NaN value is left out of the range kept here, though its point still goes to the
        // graph.
        if (std::isnan(y)) continue;
        c.value_min = std::min(c.value_min, y);
        c.value_max = std::max(c.value_max, y);
    }
    // The container puts a batch whose keys all equal its first key in front; sort instead.
    if (append && !pts->isEmpty() && !(pts->constBegin()->key < c.pending.back().first)) append = false;

    if (append) {
        QVector<QCPGraphData> batch;
        batch.reserve(qsizetype(c.pending.size()));
        for (const auto& [x, y] : c.pending) batch.append(QCPGraphData(x, y));
        // The true promises that the batch is sorted already, which the check above established,
        // so the container does not sort it again.
        pts->add(batch, true);
        if (!c.order.empty())
            for (std::size_t i = 0; i < c.pending.size(); ++i) c.order.push_back(c.flushed + std::int32_t(i));
    } else {
        // Collects the drawn points with the sample numbers they have and the pending ones with
        // numbers counted on from flushed. With keys 1, 4 drawn and 2 pending, the result is 1, 2,
        // 4 with order {0, 2, 1}. This handles the whole channel, so its cost grows with all the
        // points and not just the new ones.
        std::vector<plotmath::KeyedPoint> all;
        all.reserve(std::size_t(pts->size()) + c.pending.size());
        std::int32_t index = 0;
        for (auto it = pts->constBegin(); it != pts->constEnd(); ++it, ++index)
            all.push_back({it->key, it->value, c.order.empty() ? index : c.order[std::size_t(index)]});
        for (std::size_t i = 0; i < c.pending.size(); ++i)
            all.push_back({c.pending[i].first, c.pending[i].second, c.flushed + std::int32_t(i)});
        plotmath::sort_by_key(all);
        QVector<QCPGraphData> sorted;
        sorted.reserve(qsizetype(all.size()));
        c.order.clear();
        c.order.reserve(all.size());
        bool same = true;
        for (std::size_t i = 0; i < all.size(); ++i) {
            sorted.append(QCPGraphData(all[i].key, all[i].value));
            c.order.push_back(all[i].sample);
            same = same && all[i].sample == std::int32_t(i);
        }
        // When each position equals its sample number the list tells nothing, and dropping it
        // saves memory.
        if (same) c.order.clear();
        pts->set(sorted, true);
    }
    // Only now, as both branches number the new samples from the old count.
    c.flushed += std::int32_t(c.pending.size());
    c.pending.clear();
    // clear alone would hold on to the memory of a large batch.
    c.pending.shrink_to_fit();
}

void Plot::flush_all() {
    for (Channel& c : channels_) flush(c);
}

void Plot::set_channel_title(int ch, const QString& title) {
    if (Channel* c = channel(ch)) {
        c->graph->setName(title);
        request_refresh();
    }
}

QString Plot::channel_title(int ch) const {
    const Channel* c = channel(ch);
    return c ? c->graph->name() : QString();
}

void Plot::set_channel_colour(int ch, const QColor& colour) {
    if (Channel* c = channel(ch)) {
        // The pen is copied and changed so that its width and style stay.
        QPen pen = c->graph->pen();
        pen.setColor(colour);
        c->graph->setPen(pen);
        request_refresh();
    }
}

QColor Plot::channel_colour(int ch) const {
    const Channel* c = channel(ch);
    return c ? c->graph->pen().color() : QColor();
}

// Affects only the legend; the channel itself goes on being drawn.
void Plot::set_in_legend(int ch, bool shown) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    if (shown)
        c->graph->addToLegend();
    else
        c->graph->removeFromLegend();
    request_refresh();
}

bool Plot::in_legend(int ch) const {
    const Channel* c = channel(ch);
    return c && plot_->legend->hasItemWithPlottable(c->graph);
}

void Plot::set_lines(int ch, bool lines) {
    if (Channel* c = channel(ch)) {
        c->graph->setLineStyle(lines ? QCPGraph::lsLine : QCPGraph::lsNone);
        request_refresh();
    }
}

void Plot::set_markers(int ch, bool markers) {
    if (Channel* c = channel(ch)) {
        c->graph->setScatterStyle(markers ? QCPScatterStyle(QCPScatterStyle::ssDisc, 5)
                                          : QCPScatterStyle(QCPScatterStyle::ssNone));
        request_refresh();
    }
}

// The x and y of a sample by its number, whichever axis holds the keys; empty when the sample does
// not exist or is not drawn.
std::optional<std::pair<double, double>> Plot::sample_point(int ch, int sample) {
    Channel* c = channel(ch);
    if (c == nullptr || sample < 0) return std::nullopt;
    // Points still pending must be in the graph to be found.
    flush(*c);
    const auto pts = c->graph->data();
    int index = sample;
    if (!c->order.empty()) {
        // A search through the whole list, so its cost grows with the channel's size when the
        // samples came out of order.
        const auto it = std::find(c->order.begin(), c->order.end(), sample);
        if (it == c->order.end()) return std::nullopt;
        index = int(it - c->order.begin());
    }
    if (index >= pts->size()) return std::nullopt;
    const QCPGraphData& p = *(pts->constBegin() + index);
    return key_axis_ == Axis::x ? std::make_pair(p.key, p.value) : std::make_pair(p.value, p.key);
}

void Plot::shift_x(int ch, double dx) {
    Channel* c = channel(ch);
    if (c == nullptr) return;
    // Without this, points still pending would be drawn unshifted.
    flush(*c);
    const auto pts = c->graph->data();
    if (key_axis_ == Axis::x) {
        // The same shift for every key keeps their order.
        for (auto it = pts->begin(); it != pts->end(); ++it) it->key += dx;
    } else {
        // Here x is the value, so the kept range moves along; an empty channel's infinities stay
        // infinite.
        for (auto it = pts->begin(); it != pts->end(); ++it) it->value += dx;
        c->value_min += dx;
        c->value_max += dx;
    }
    request_refresh();
}

// Sets both the scatter and the line style: turning dots off gives a plain line and drops markers
// set before.
void Plot::set_dots(int ch, bool dots) {
    if (Channel* c = channel(ch)) {
        c->graph->setScatterStyle(dots ? QCPScatterStyle(QCPScatterStyle::ssDot) : QCPScatterStyle(QCPScatterStyle::ssNone));
        c->graph->setLineStyle(dots ? QCPGraph::lsNone : QCPGraph::lsLine);
        request_refresh();
    }
}

// Fills the area between the two channels' curves; nothing happens unless both exist.
void Plot::set_fill_to(int ch, int other, const QColor& colour) {
    Channel* c = channel(ch);
    const Channel* o = channel(other);
    if (c == nullptr || o == nullptr) return;
    c->graph->setBrush(QBrush(colour));
    c->graph->setChannelFillGraph(o->graph);
    request_refresh();
}

// ---- axes ------------------------------------------------------------------------------------

QCPAxis* Plot::axis(Axis a) const { return a == Axis::x ? plot_->xAxis : plot_->yAxis; }

// The first value axis; a channel moved to the second axis is drawn on yAxis2 instead.
QCPAxis* Plot::value_axis() const { return axis(key_axis_ == Axis::x ? Axis::y : Axis::x); }

// Turns the plot's keys to the other axis. Points are stored as key and value, so those of the old
// axis cannot stay: every channel is emptied, and the caller must add its points again. Channels
// keep their titles and pens, but lose their place on the second axis.
void Plot::set_key_axis(Axis a) {
    if (a == key_axis_) return;
    key_axis_ = a;
    for (std::size_t ch = 0; ch < channels_.size(); ++ch) {
        Channel& c = channels_[ch];
        clear(int(ch));
        c.second = false;
        c.graph->setKeyAxis(axis(key_axis_));
        c.graph->setValueAxis(value_axis());
    }
    plot_->yAxis2->setVisible(false);
    request_refresh();
}

// Sets a range on the program's behalf without ending the tracking, so while tracking is on the
// next refresh may move it again.
void Plot::set_range(Axis a, plotmath::AxisRange r) {
    setting_range_ = true;
    axis(a)->setRange(r.min, r.max());
    setting_range_ = false;
    request_refresh();
}

// Keeps the span: an axis from 0 to 10 given minimum 5 runs from 5 to 15.
void Plot::set_axis_min(Axis a, double min) { set_range(a, {min, axis_span(a)}); }
double Plot::axis_min(Axis a) const { return axis(a)->range().lower; }
void Plot::set_axis_span(Axis a, double span) { set_range(a, {axis_min(a), span}); }
double Plot::axis_span(Axis a) const { return axis(a)->range().size(); }

void Plot::set_tracking_style(Axis a, Tracking style) {
    tracking_style_[std::size_t(axis_index(a))] = style;
    request_refresh();
}

Plot::Tracking Plot::tracking_style(Axis a) const { return tracking_style_[std::size_t(axis_index(a))]; }

void Plot::set_tracking_settings(Axis a, const plotmath::TrackingSettings& settings) {
    tracking_settings_[std::size_t(axis_index(a))] = settings;
}

plotmath::TrackingSettings Plot::tracking_settings(Axis a) const {
    return tracking_settings_[std::size_t(axis_index(a))];
}

void Plot::set_reversed(Axis a, bool reversed) {
    axis(a)->setRangeReversed(reversed);
    request_refresh();
}

void Plot::set_axis_label(Axis a, const QString& label) {
    axis(a)->setLabel(label);
    request_refresh();
}

QString Plot::axis_label(Axis a) const { return axis(a)->label(); }

// Changes only how positions are written, in tick labels and the cursor readout; points, ranges
// and cursor values stay in the axis's own units.
void Plot::set_axis_scale(Axis a, double origin, double factor, const QString& unit) {
    Scale& sc = scale_[std::size_t(axis_index(a))];
    if (sc.origin == origin && sc.factor == factor && sc.unit == unit) return;
    sc = {origin, factor, unit};
    // The neutral scale goes back to QCustomPlot's plain ticker.
    if (factor == 1 && origin == 0) axis(a)->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    else axis(a)->setTicker(QSharedPointer<QCPAxisTicker>(new ScaledTicker(origin, factor)));
    update_readout();
    request_refresh();
}

// With origin 5000 and factor 0.001, the value 7500 becomes "2.5".
QString Plot::axis_text(Axis a, double value) const {
    const Scale& sc = scale_[std::size_t(axis_index(a))];
    const double v = (value - sc.origin) * sc.factor;
    // Scaled values (seconds of a time axis) to a tenth; others as they are.
    return sc.factor == 1 && sc.origin == 0 ? QString::number(v, 'g', 8) : QString::number(v, 'f', 1);
}

// The smallest and largest drawn coordinate along an axis, empty without data. Pending points are
// not seen, so flush first. Along the key axis all channels count, as they share it; along the
// value axis just those on the side asked for.
std::optional<std::pair<double, double>> Plot::data_extent(Axis a, bool second) const {
    bool any = false;
    double lo = 0, hi = 0;
    const bool along_key = a == key_axis_;
    for (const Channel& c : channels_) {
        if (!along_key && c.second != second) continue;
        bool found = false;
        QCPRange r;
        if (along_key) {
            r = c.graph->getKeyRange(found);
        } else {
            // The infinities of a channel without values fail this test, so they never reach the
            // result.
            found = c.value_min <= c.value_max;
            r = QCPRange(c.value_min, c.value_max);
        }
        if (!found) continue;
        lo = any ? std::min(lo, r.lower) : r.lower;
        hi = any ? std::max(hi, r.upper) : r.upper;
        any = true;
    }
    if (!any) return std::nullopt;
    return std::make_pair(lo, hi);
}

// Without data the axis keeps its range. Fitting y fits the second axis as well.
void Plot::zoom_to_fit(Axis a) {
    flush_all();
    if (a == Axis::y) fit_second_axis();
    const auto extent = data_extent(a);
    if (!extent) return;
    set_range(a, plotmath::fit_range(extent->first, extent->second, tracking_settings(a)));
}

// The second axis serves only plots whose keys run along x, and borrows the y axis's settings. No
// flag is needed here, as nothing listens to yAxis2's range changes.
void Plot::fit_second_axis() {
    if (key_axis_ != Axis::x) return;
    const auto extent = data_extent(Axis::y, true);
    if (!extent) return;
    const auto r = plotmath::fit_range(extent->first, extent->second, tracking_settings(Axis::y));
    plot_->yAxis2->setRange(r.min, r.max());
}

void Plot::set_on_second_axis(int ch, bool second) {
    Channel* c = channel(ch);
    if (c == nullptr || key_axis_ != Axis::x) return;
    c->second = second;
    c->graph->setValueAxis(second ? plot_->yAxis2 : plot_->yAxis);
    // The second axis is shown as long as at least one channel is drawn on it.
    bool any = false;
    for (const Channel& other : channels_) any = any || other.second;
    plot_->yAxis2->setVisible(any);
    request_refresh();
}

bool Plot::on_second_axis(int ch) const {
    const Channel* c = channel(ch);
    return c && c->second;
}

void Plot::set_second_axis_label(const QString& label) {
    plot_->yAxis2->setLabel(label);
    request_refresh();
}

void Plot::set_second_axis_reversed(bool reversed) {
    plot_->yAxis2->setRangeReversed(reversed);
    request_refresh();
}

bool Plot::second_axis_reversed() const { return plot_->yAxis2->rangeReversed(); }

std::pair<double, double> Plot::second_axis_range() const {
    const QCPRange r = plot_->yAxis2->range();
    return {r.lower, r.upper};
}

// Fits both axes whatever their tracking style, and follows new points from then on.
void Plot::fit_all() {
    zoom_to_fit(Axis::x);
    zoom_to_fit(Axis::y);
    tracking_ = true;
    request_refresh();
}

// ---- toolbar ---------------------------------------------------------------------------------

void Plot::set_cursor_button_visible(bool visible) { cursor_button_->setVisible(visible); }
// Asks for the button's own state: isVisible would be false as long as the plot itself is not
// shown.
bool Plot::cursor_button_visible() const { return !cursor_button_->isHidden(); }
void Plot::set_select_button_visible(bool visible) { select_button_->setVisible(visible); }
bool Plot::select_button_visible() const { return !select_button_->isHidden(); }
void Plot::set_resume_button_visible(bool visible) { resume_button_->setVisible(visible); }
bool Plot::cursor_pressed() const { return cursor_button_->isChecked(); }
// A change of state sends toggled and so runs show_cursors; setting the same state again does
// nothing.
void Plot::set_cursor_pressed(bool pressed) { cursor_button_->setChecked(pressed); }
bool Plot::select_pressed() const { return select_button_->isChecked(); }
void Plot::set_select_pressed(bool pressed) { select_button_->setChecked(pressed); }

// Switches following back on but sets no range itself; the next refresh moves the axes by their
// tracking style.
void Plot::resume() {
    set_cursor_pressed(false);
    set_select_pressed(false);
    tracking_ = true;
    request_refresh();
}

// ---- data cursors ----------------------------------------------------------------------------

void Plot::set_cursor_axis(Axis a) {
    cursor_axis_ = a;
    // Positions along the old axis mean nothing on the new one, so the next showing places the
    // cursors afresh. Until then the loop only turns the lines.
    cursors_placed_ = false;
    for (int i = 0; i < 2; ++i) place_cursor(i, cursor_at_[std::size_t(i)]);
}

double Plot::cursor_value(int cursor) const {
    return cursor == 0 || cursor == 1 ? cursor_at_[std::size_t(cursor)] : 0.0;
}

void Plot::set_cursor_value(int cursor, double value) {
    if (cursor != 0 && cursor != 1) return;
    // A position set by the program is kept when the cursors are first shown.
    cursors_placed_ = true;
    place_cursor(cursor, value);
}

// All cursor moves pass through here, so the line, the readout and listeners stay in step.
// cursor_update is sent only while the Cursor button is down.
void Plot::place_cursor(int cursor, double value) {
    const auto i = std::size_t(cursor);
    cursor_at_[i] = value;
    if (cursor_axis_ == Axis::x) {
        // Two points with the same x make the endless line upright; the other branch does the same
        // with y for a level one.
        cursor_line_[i]->point1->setCoords(value, 0.0);
        cursor_line_[i]->point2->setCoords(value, 1.0);
    } else {
        cursor_line_[i]->point1->setCoords(0.0, value);
        cursor_line_[i]->point2->setCoords(1.0, value);
    }
    update_readout();
    request_refresh();
    if (cursor_pressed()) emit cursor_update(cursor);
}

QString Plot::cursor_text(int cursor) const {
    const Scale& sc = scale_[std::size_t(axis_index(cursor_axis_))];
    QString text = QStringLiteral("Cursor %1: %2").arg(cursor + 1).arg(axis_text(cursor_axis_, cursor_value(cursor)));
    if (!sc.unit.isEmpty()) text += QLatin1Char(' ') + sc.unit;
    return text;
}

QString Plot::cursor_readout() const { return cursor_text(0) + QStringLiteral("   ") + cursor_text(1); }

// Each in its cursor's colour.
void Plot::update_readout() {
    QString html;
    // The label reads rich text, so the cursor text, which may hold a unit from the caller, is
    // escaped.
    for (int i = 0; i < 2; ++i)
        html += QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;&nbsp;&nbsp;")
                    .arg(kCursorColour[i].name(), cursor_text(i).toHtmlEscaped());
    readout_->setText(html);
}

// Runs when the Cursor button changes. Listeners hear of both cursors on hiding too; on a first
// showing place_cursor tells them.
void Plot::show_cursors(bool shown) {
    for (std::size_t i = 0; i < 2; ++i) cursor_line_[i]->setVisible(shown);
    readout_->setVisible(shown);
    if (shown && !cursors_placed_) {
        // First showing: a third and two thirds across, on the nearest points.
        cursors_placed_ = true;
        flush_all();
        // On an axis from 0 to 30 the cursors start from 10 and 20 before they move to data.
        const QCPRange r = axis(cursor_axis_)->range();
        place_cursor(0, snap(r.lower + r.size() / 3.0));
        place_cursor(1, snap(r.lower + 2.0 * r.size() / 3.0));
    } else {
        emit cursor_update(0);
        emit cursor_update(1);
    }
    request_refresh();
}

// Cursors stand on data: the drawn value nearest the given one, over all channels.
double Plot::snap(double value) const {
    // Without any points the given value itself is returned.
    double best = value;
    double best_distance = std::numeric_limits<double>::infinity();
    const auto consider = [&](double v) {
        // A distance of NaN fails the comparison, and of two equally near points the first one
        // found stays.
        if (std::abs(v - value) < best_distance) {
            best_distance = std::abs(v - value);
            best = v;
        }
    };
    for (const Channel& c : channels_) {
        const auto pts = c.graph->data();
        const auto begin = pts->constBegin();
        if (cursor_axis_ != key_axis_) {
            // The points are sorted by their keys only.
            for (auto it = begin; it != pts->constEnd(); ++it)
                if (!std::isnan(it->value)) consider(it->value);
            continue;
        }
        // When the cursor runs along the keys, their sorted order lets each channel offer its one
        // nearest point, without a pass over all of them.
        const auto i = plotmath::nearest_sorted(std::size_t(pts->size()),
                                                [&](std::size_t k) { return (begin + qsizetype(k))->key; }, value);
        if (i) consider((begin + qsizetype(*i))->key);
    }
    return best;
}

void Plot::on_mouse_press(QMouseEvent* event) {
    if (!cursor_pressed() || event->button() != Qt::LeftButton) return;
    const bool across_x = cursor_axis_ == Axis::x;
    const double px = across_x ? event->position().x() : event->position().y();
    for (int i = 0; i < 2; ++i) {
        // The first cursor within six pixels is taken, so where both stand together cursor 0
        // moves.
        if (std::abs(axis(cursor_axis_)->coordToPixel(cursor_at_[std::size_t(i)]) - px) <= kCursorGrab) {
            dragging_cursor_ = i;
            // The press moves the cursor, not the axes.
            plot_->setInteraction(QCP::iRangeDrag, false);
            return;
        }
    }
}

// The cursor jumps from point to point as the mouse moves, since each position is snapped to the
// data.
void Plot::on_mouse_move(QMouseEvent* event) {
    if (dragging_cursor_ < 0) return;
    flush_all();
    const double px = cursor_axis_ == Axis::x ? event->position().x() : event->position().y();
    place_cursor(dragging_cursor_, snap(axis(cursor_axis_)->pixelToCoord(px)));
}

void Plot::on_mouse_release(QMouseEvent* event) {
    if (dragging_cursor_ < 0) return;
    // The release position counts as the last move, which needs dragging_cursor_ still set.
    on_mouse_move(event);
    dragging_cursor_ = -1;
    // Dragging the axes comes back only if Select is down, as it was switched off at the press.
    plot_->setInteraction(QCP::iRangeDrag, select_pressed());
}

// ---- drawing and images ----------------------------------------------------------------------

void Plot::request_refresh() {
    // A timer already running is not restarted: under a steady stream of points that would put the
    // redraw off again and again.
    if (!refresh_timer_->isActive()) refresh_timer_->start();
}

// Brings the plot up to date now. Flushing comes before the extents, which see drawn points only;
// when the user has moved the view, new points are drawn but the ranges stay.
void Plot::refresh() {
    // A direct call through replot or image_bytes makes a waiting refresh needless.
    refresh_timer_->stop();
    flush_all();
    if (tracking_) {
        for (Axis a : {Axis::x, Axis::y}) {
            const auto extent = data_extent(a);
            if (!extent) continue;
            const QCPRange r = axis(a)->range();
            // The tracking style and the axis's settings decide the next range from the present
            // one and the data's extent.
            const auto next = plotmath::track(tracking_style(a), {r.lower, r.size()}, extent->first,
                                              extent->second, tracking_settings(a));
            setting_range_ = true;
            axis(a)->setRange(next.min, next.max());
            setting_range_ = false;
        }
        // The second axis has no tracking style of its own; it is fitted to its data each time.
        fit_second_axis();
    }
    plot_->replot();
}

void Plot::replot() { refresh(); }

// Draws the plot as it stands, pending points included, and returns the finished image; throws
// vx::Error when drawing fails.
QByteArray Plot::image_bytes(ImageFormat format) {
    refresh();
    // A widget that has not been laid out may be only a few pixels large; the image is then 800 by
    // 500.
    const bool sized = plot_->width() > 10 && plot_->height() > 10;
    const int w = sized ? plot_->width() : 800;
    const int h = sized ? plot_->height() : 500;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool drawn = false;
    switch (format) {
    case ImageFormat::png:
        drawn = plot_->toPixmap(w, h).save(&buffer, "PNG");
        break;
    case ImageFormat::pdf: {
        // A page of the plot's size in points, drawn in vectors; at the screen's resolution its
        // text keeps the size it has beside the plot on the screen.
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Veltrax"));
        pdf.setTitle(title());
        pdf.setResolution(plot_->logicalDpiX());
        pdf.setPageLayout(QPageLayout(QPageSize(QSize(w, h), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter;
        // Leaving the switch here keeps drawn false, which ends in the error below.
        if (!painter.begin(&pdf)) break;
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // Maps the plot's pixels onto the page: at 96 dots per inch, a page 800 points wide is
        // about 1067 dots, while the plot still draws to 800.
        painter.setWindow(QRect(0, 0, w, h));
        plot_->toPainter(&painter, w, h);
        // end completes the document and tells whether that worked, so it must run before bytes is
        // looked at.
        drawn = painter.end();
        break;
    }
    case ImageFormat::svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(w, h));
        // The view box equals the size, so one drawing unit is one pixel of the plot.
        svg.setViewBox(QRect(0, 0, w, h));
        svg.setTitle(title());
        QCPPainter painter;
        if (!painter.begin(&svg)) break;
        plot_->toPainter(&painter, w, h);
        drawn = painter.end();
        break;
    }
    }
    if (!drawn || bytes.isEmpty()) throw vx::Error("The plot could not be drawn as an image.");
    return bytes;
}

void Plot::save_image(ImageFormat format, const QString& path) {
    // The image is complete before the file is opened, so a failed drawing does not touch the
    // path.
    const QByteArray bytes = image_bytes(format);
    vx::OutFile file(path.toStdString());
    file.stream().write(bytes.constData(), bytes.size());
    // Commits last, once all the bytes have been handed to the stream.
    file.commit();
}

void Plot::save_with_dialog(ImageFormat format) {
    Dialogs* d = dialogs_ ? dialogs_ : default_dialogs();
    // Without a dialog service there is no way to ask for a path, so nothing is saved.
    if (d == nullptr) return;
    struct Kind {
        const char* name;
        const char* suffix;
    };
    // Indexed by the number of the ImageFormat, so the entries must stand in that type's order.
    static constexpr Kind kinds[] = {{"PNG", "png"}, {"PDF", "pdf"}, {"SVG", "svg"}};
    const Kind& k = kinds[static_cast<int>(format)];
    const QString name = QString::fromLatin1(k.name);
    const QString suffix = QString::fromLatin1(k.suffix);
    auto path = d->save_file(QStringLiteral("Save as ") + name,
                             name + QStringLiteral(" Files (*.") + suffix + QStringLiteral(")"),
                             QStringLiteral("plot.") + suffix);
    if (!path) return;
    // "plot" becomes "plot.png", while "run.v2" already has a suffix and stays as typed.
    if (QFileInfo(*path).suffix().isEmpty()) *path += QLatin1Char('.') + suffix;
    // Only vx::Error becomes a message here; other exceptions pass on to the caller.
    try {
        save_image(format, *path);
    } catch (const vx::Error& e) {
        d->message(QString::fromStdString(e.what()), QStringLiteral("Error Saving Image"), QMessageBox::Ok,
                   QMessageBox::Warning);
    }
}
