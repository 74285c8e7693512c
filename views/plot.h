#pragma once
// The one plot widget of the program. Views use only this class; the plotting library behind
// it stays out of their code.
//
// Channels and cursors are addressed by index; the views use one X and one Y axis. Points keep
// the order in which they were added: that order is a point's sample index, and clicks report
// it. The drawn points are held sorted along the key axis (x unless set_key_axis says y), which
// makes large data fast to draw: a long series is drawn from the least and greatest value of
// each pixel column along that axis, not point by point. When the keys do not grow (a profile
// against pressure, say) a channel keeps a table from drawn point to sample index, so clicks
// still name the sample, and setting points of the same keys again only replaces the values
// (a correction change redraws a long series without sorting it again).
//
// Changes are drawn together by a short timer, never per point; replot() draws at once.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "plot_math.h"

class Dialogs;
class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;
class QCPTextElement;
class QLabel;
class QCustomPlot;
class QMenu;
class QMouseEvent;
class QTimer;
class QToolButton;
class QWheelEvent;

class Plot : public QWidget {
    Q_OBJECT
public:
    enum class Axis { x, y };
    using Tracking = plotmath::Tracking;
    enum class ImageFormat { png, pdf, svg };

    explicit Plot(QWidget* parent = nullptr);
    ~Plot() override;

    // ---- plot
    void set_title(const QString& title);
    QString title() const;
    void set_legend_visible(bool visible);
    bool legend_visible() const;
    // Returns the new channel's index. An invalid colour takes the next of a fixed palette.
    int add_channel(const QString& title = {}, const QColor& colour = {});
    // Later channels move down one index.
    void remove_channel(int ch);
    void remove_all_channels();
    int channel_count() const;

    // ---- channel (an index out of range is ignored)
    void clear(int ch);
    void add_point(int ch, double x, double y);
    // Appends many points; x and y must be of equal length (the shorter one counts).
    void add_points(int ch, std::span<const double> x, std::span<const double> y);
    // Replaces every point of the channel. When the keys are those the channel holds, sample by
    // sample, only the values change: no copy of the points and no sort.
    void set_points(int ch, std::span<const double> x, std::span<const double> y);
    // Points added since the last clear, including any whose x is not a number (never drawn).
    int point_count(int ch) const;
    void set_channel_title(int ch, const QString& title);
    QString channel_title(int ch) const;
    void set_channel_colour(int ch, const QColor& colour);
    QColor channel_colour(int ch) const;
    void set_in_legend(int ch, bool shown);
    bool in_legend(int ch) const;
    void set_lines(int ch, bool lines);
    void set_markers(int ch, bool markers);
    // The point of a sample, as drawn; nullopt when there is none.
    std::optional<std::pair<double, double>> sample_point(int ch, int sample);
    // Moves every point of the channel along x by dx, in place: cheaper than setting them again.
    void shift_x(int ch, double dx);
    // Small dots instead of lines or markers: many thousands of points stay quick to draw.
    void set_dots(int ch, bool dots);
    // The area between this channel and another is filled: a band of spread about a value.
    void set_fill_to(int ch, int other, const QColor& colour);

    // ---- the second value axis, on the right: a quantity of other units against the same x.
    // Its channels are scaled on it alone, and it follows their data while the plot tracks.
    void set_on_second_axis(int ch, bool second);
    bool on_second_axis(int ch) const;
    void set_second_axis_label(const QString& label);
    void set_second_axis_reversed(bool reversed);
    bool second_axis_reversed() const;
    // Lower and upper end of the second axis.
    std::pair<double, double> second_axis_range() const;

    // ---- axes
    // The axis the points are sorted along and drawn by pixel column: x (the default), or y for a
    // profile drawn down the side whose pressures stay when its values change. Changing it
    // empties every channel. The second value axis is for channels keyed on x only.
    void set_key_axis(Axis axis);
    Axis key_axis() const { return key_axis_; }
    void set_axis_min(Axis axis, double min);
    double axis_min(Axis axis) const;
    void set_axis_span(Axis axis, double span);
    double axis_span(Axis axis) const;
    void set_tracking_style(Axis axis, Tracking style);
    Tracking tracking_style(Axis axis) const;
    void set_tracking_settings(Axis axis, const plotmath::TrackingSettings& settings);
    plotmath::TrackingSettings tracking_settings(Axis axis) const;
    void set_reversed(Axis axis, bool reversed);
    // The axis title, with its unit: "Wavelength (nm)". Drawn in exported pictures too.
    void set_axis_label(Axis axis, const QString& label);
    QString axis_label(Axis axis) const;
    // Tick labels and cursor readouts of the axis show (value - origin) * factor, the readouts
    // followed by the unit: milliseconds of the meter's clock as seconds from the first sample.
    void set_axis_scale(Axis axis, double origin, double factor, const QString& unit);
    // The text of a value of the axis as its ticks and readouts show it, without the unit.
    QString axis_text(Axis axis, double value) const;
    // Min and span to the smallest and largest value of all channels along this axis, widened
    // by the tracking margins; nothing when there are no points.
    void zoom_to_fit(Axis axis);
    // True while the axes follow the data; panning or zooming by hand stops it until resume()
    // or fit_all().
    bool tracking() const { return tracking_; }
    // Both axes zoomed to fit all the data, following it again: undoes a pan or a zoom.
    void fit_all();

    // ---- toolbar
    void set_cursor_button_visible(bool visible);
    bool cursor_button_visible() const;
    void set_select_button_visible(bool visible);
    bool select_button_visible() const;
    void set_resume_button_visible(bool visible);
    // The cursor button shows the two data cursors while pressed.
    bool cursor_pressed() const;
    void set_cursor_pressed(bool pressed);
    // The select button lets the mouse pan (drag) and zoom (wheel) the axes.
    bool select_pressed() const;
    void set_select_pressed(bool pressed);
    // Leaves cursor and select modes and returns the axes to tracking the data.
    void resume();

    // ---- data cursors 0 and 1: lines across the plot at a value of the cursor axis (x, or y for
    // a profile against pressure), snapped onto the data. Their values are read out beside the
    // toolbar, never over the data.
    void set_cursor_axis(Axis axis);
    Axis cursor_axis() const { return cursor_axis_; }
    double cursor_value(int cursor) const;
    void set_cursor_value(int cursor, double value);
    double cursor_x(int cursor) const { return cursor_value(cursor); }
    void set_cursor_x(int cursor, double x) { set_cursor_value(cursor, x); }
    // "Cursor 1: 10.5 s   Cursor 2: 14.8 s", shown while the cursors are.
    QString cursor_readout() const;
    QLabel* cursor_readout_label() const { return readout_; }

    // ---- drawing and images
    // Draws now (the timer would do it shortly anyway).
    void replot();
    // The plot as it looks, at its size (800 x 500 while it has none), as the bytes of an image
    // file. Throws vx::Error when it cannot be drawn.
    QByteArray image_bytes(ImageFormat format);
    // Those bytes through the one writer: beside the target, renamed over it when complete.
    // Throws vx::Error whose second line names the file and the system's reason.
    void save_image(ImageFormat format, const QString& path);
    // The right-click menu: "Save as PNG...", "Save as PDF...", "Save as SVG...".
    QMenu* context_menu() const { return menu_; }
    // Where the save actions ask for a file name; default_dialogs() when none is set.
    void set_dialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

Q_SIGNALS:
    // A click on a point: the channel and the point's sample index.
    void point_clicked(int channel, int sample);
    // A data cursor was shown, hidden or moved.
    void cursor_update(int cursor);
    // The user panned or zoomed: the axes no longer fit the data by themselves.
    void view_moved_by_user();

private:
    struct Channel {
        QCPGraph* graph = nullptr;
        // Drawn point -> sample index; empty while they are the same (the key never fell).
        std::vector<std::int32_t> order;
        // Added since the last draw, in sample order, as (key, value).
        std::vector<std::pair<double, double>> pending;
        std::int32_t flushed = 0;
        bool second = false;  // on the right-hand value axis
        // Smallest and largest value of every point handed to the graph (NaN ones left out),
        // kept as points come: the axes follow the data at every draw, and a scan of a long
        // run's points each time would make a tick grow with the run.
        double value_min = std::numeric_limits<double>::infinity();
        double value_max = -std::numeric_limits<double>::infinity();
    };

    Channel* channel(int ch);
    const Channel* channel(int ch) const;
    QCPAxis* axis(Axis a) const;
    int axis_index(Axis a) const { return a == Axis::x ? 0 : 1; }
    void flush(Channel& c);
    void flush_all();
    // The channel holds exactly these keys, each at its sample, with nothing pending.
    bool same_keys(const Channel& c, std::span<const double> keys) const;
    // (key, value) of a point given as (x, y).
    std::pair<double, double> keyed(double x, double y) const {
        return key_axis_ == Axis::x ? std::pair{x, y} : std::pair{y, x};
    }
    QCPAxis* value_axis() const;
    void request_refresh();
    void refresh();
    std::optional<std::pair<double, double>> data_extent(Axis a, bool second = false) const;
    void fit_second_axis();
    void set_range(Axis a, plotmath::AxisRange r);
    void show_cursors(bool shown);
    void place_cursor(int cursor, double value);
    double snap(double value) const;
    QString cursor_text(int cursor) const;
    void update_readout();
    void save_with_dialog(ImageFormat format);
    void on_mouse_press(QMouseEvent* event);
    void on_mouse_move(QMouseEvent* event);
    void on_mouse_release(QMouseEvent* event);

    QCustomPlot* plot_ = nullptr;
    QCPTextElement* title_ = nullptr;
    std::vector<Channel> channels_;
    int next_colour_ = 0;
    Axis key_axis_ = Axis::x;

    std::array<Tracking, 2> tracking_style_{Tracking::scroll_smooth, Tracking::scale_min_max};
    std::array<plotmath::TrackingSettings, 2> tracking_settings_{};
    bool tracking_ = true;
    bool setting_range_ = false;  // our own range changes do not stop tracking

    QToolButton* cursor_button_ = nullptr;
    QToolButton* select_button_ = nullptr;
    QToolButton* resume_button_ = nullptr;
    Axis cursor_axis_ = Axis::x;
    std::array<double, 2> cursor_at_{};
    bool cursors_placed_ = false;
    std::array<QCPItemStraightLine*, 2> cursor_line_{};
    QLabel* readout_ = nullptr;
    int dragging_cursor_ = -1;

    struct Scale {
        double origin = 0;
        double factor = 1;
        QString unit;
    };
    std::array<Scale, 2> scale_{};

    QTimer* refresh_timer_ = nullptr;
    QMenu* menu_ = nullptr;
    Dialogs* dialogs_ = nullptr;
};
