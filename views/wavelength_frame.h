#pragma once
// What the time and depth views share: one a and one c wavelength chosen with two scroll bars
// (kept on the nearest wavelength of each other while "Synchronize Wavelengths" is ticked), the
// two captions, a plot of the corrected series at both wavelengths against something per sample
// (time, pressure), and the two cursors with "Grab", which hand the samples between them to the
// selected-data view.
//
// A series over a long cast is the expensive part, so a channel is computed again only when it
// must be: Redraw recomputes both (the correction settings may have changed), a moved bar only
// its own channel, and new samples only the samples that were added.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "parent_frame.h"
#include "plot.h"
#include "qc.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollBar;

namespace vx::core {
class TaskPool;
}

class WavelengthFrame : public TFr_ParentFrame {
    Q_OBJECT
public:
    // The attached data set; not owned, null until the first AttachData.
    VXH_Data* data = nullptr;

    Plot* iXYPlot1;
    QLabel* L_awl;
    QLabel* L_cwl;
    QScrollBar* SB_awl;  // index into a_wavelengths
    QScrollBar* SB_cwl;  // index into c_wavelengths
    QCheckBox* CB_Sync;
    QPushButton* B_Grab;
    // "Fitted temperature": channel 2 shows each sample's fitted temperature in place of a and c.
    // Enabled while the data set's temperature source is the fit and its temperatures are there.
    QCheckBox* CB_Fitted;
    static constexpr int fitted_channel = 2;
    // "Plot:": "a and c" (item 0), or one product of each sample in their place on channel
    // product_channel: "chl_lh (mg m-3)", "gamma", "poc (mg m-3)" (items 1 to 3, in the order
    // of the products' columns), with the products' default constants but POC's slope, which
    // poc_slope gives when set (mg m-3 per m-1).
    QComboBox* PD_Product;
    std::function<double()> poc_slope;
    static constexpr int product_channel = 9;
    // "Quality flags": the points of samples flagged suspect, fail or missing drawn over a and
    // c in their flag's colour (pass and not evaluated keep the channel's own). Enabled while
    // the flags of every sample drawn are there.
    QCheckBox* CB_Flags;
    // The flags of the data set as corrected now, or null when they are not computed; set by
    // whoever owns the choice. Asked at every drawing that is not an acquisition's tick.
    std::function<std::shared_ptr<const vx::core::QcResult>(const VXH_Data&)> quality_flags;
    // Channel of the a (or c) points of one flag: suspect, fail, missing in that order.
    static constexpr std::array<vx::core::QcFlag, 3> shown_flags = {
        vx::core::QcFlag::suspect, vx::core::QcFlag::fail, vx::core::QcFlag::missing};
    static constexpr int flag_channel(std::size_t flag, bool c) { return 3 + int(flag) * 2 + (c ? 1 : 0); }
    static QColor flag_colour(vx::core::QcFlag flag);

    void Redraw() override;
    // Live: no cursors, no Select, no Grab, and the axes follow the data.
    void SetRealTime(bool live) override;

    void SB_awlChange();
    void SB_cwlChange();
    // A point of channel 0 ("Absorption") or 1 ("Attenuation"); index is its sample.
    void iXYPlot1ClickDataPoint(int channel, int index);
    // "Grab" is shown exactly while the cursors are.
    void iXYPlot1BeforeDataCursorUpdate(int cursor);
    // The samples nearest the two cursors and all between them.
    void B_GrabClick();

protected:
    WavelengthFrame(QWidget* parent, const QString& title, const QString& a_caption, const QString& c_caption);

    // Appends a control of the view's own to the row under the scroll bars.
    void add_option(QWidget* control);

    // Brings both channels up to the bars' wavelengths and the samples drawn: with `all` both
    // are computed afresh; otherwise a channel still at its wavelength only gets the samples
    // added since it was drawn. Nothing without data, samples or wavelengths.
    void update_channels(bool all);
    // Empties every channel and forgets the samples' keys (a data set attached, an axis swapped).
    void clear_channels();
    // The bars' maxima from the wavelength lists; false, leaving the bars alone, when a list
    // is empty (a bar cannot end below its start).
    bool set_bar_ranges();

    // How many samples, from sample 0 on, have a point.
    virtual std::size_t drawn_samples() const = 0;
    // Where samples first, first + 1, ... stand along the axis they are plotted against (their
    // time, their pressure), one for each place of out. Called on several threads at once.
    virtual void sample_keys(std::size_t first, std::span<double> out) const = 0;
    // Puts the values of channel ch (samples first, first + 1, ..., at those keys) on the plot,
    // in place of the channel's points or, with extend, after them.
    virtual void place(int channel, std::span<const double> keys, std::span<const double> values, std::size_t first,
                       bool extend) = 0;
    // After the channels were brought up to date.
    virtual void channels_updated() {}
    // Where sample i stands along the cursors' axis (its time, its pressure).
    virtual double grab_coordinate(std::size_t sample) const = 0;
    // The value of a cursor as Grab reads it.
    virtual double cursor_position(int cursor) const;
    // The axis of the values (a and c, or the fitted temperature).
    virtual Plot::Axis values_axis() const = 0;
    // The sample of a channel's point `index`: the same number unless points stand for others.
    virtual std::size_t sample_of_point(int channel, int index) const {
        (void)channel;
        return std::size_t(index);
    }

private:
    // The fitted temperatures can be shown (and, with `shown`, the box asks for them).
    bool fitted_available() const;
    bool fitted_shown() const;
    // The product item chosen (0: none).
    int product_shown() const;
    // The pool every view's series are computed on.
    static vx::core::TaskPool& drawing_pool();
    // The whole corrected series of channel 0 (a) or 1 (c) at the wavelengths drawn.
    using Series = std::function<const std::vector<double>&(int)>;
    // Draws the chosen product on its emptied channel; keys: those of samples 0 to count.
    void draw_product(std::size_t count, std::span<const double> keys);
    void label_values();
    void bar_moved(QScrollBar* moved, bool moved_is_a);
    // The flag channels for the samples drawn at a index ia and c index ic; emptied when the
    // box is not ticked or there are no flags for them.
    void draw_flags(std::size_t ia, std::size_t ic, std::size_t count, bool all, const Series& series,
                    const std::function<std::span<const double>()>& keys);
    void clear_flags();

    // What a channel holds: the wavelength index and how many samples (index -1: nothing
    // known, it is computed afresh).
    struct Shown {
        int index = -1;
        std::size_t count = 0;
    };
    std::array<Shown, 2> shown_{};
    // The keys of samples 0, 1, ... as last read (sample_keys).
    std::vector<double> keys_;
    // What the flag channels show: the flags, the wavelength indexes and the samples.
    struct FlagsShown {
        std::shared_ptr<const vx::core::QcResult> flags;
        std::size_t ia = 0, ic = 0, count = 0;
        bool operator==(const FlagsShown&) const = default;
    };
    FlagsShown flags_shown_{};
    QHBoxLayout* options_ = nullptr;
};
