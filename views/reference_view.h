#pragma once
// The reference counts of a nine-wavelength meter: for each packet the meter sends, the a and
// c reference detector counts against the channel wavelengths. The scroll bar steps through
// the packets seen since the reader was linked; at its end it follows the newest packet. With
// no nine-wavelength reader (the hyperspectral model, or none yet) the view stays empty.

#include <cstdint>
#include <optional>
#include <vector>

#include "parent_frame.h"

class Plot;
class QCheckBox;
class QLabel;
class QScrollBar;
class devfile;
class parent_reader;

// A packet's 18 reference counts (in the meter's channel order) sorted into the two channels'
// ascending wavelengths; nullopt when the device file does not describe nine a and nine c
// channels or the counts are not all there.
struct ReferenceSpectrum {
    std::vector<double> a_wavelengths, a_counts, c_wavelengths, c_counts;
};
std::optional<ReferenceSpectrum> reference_spectrum(const devfile& dev, const std::vector<std::int32_t>& references);

class TFr_Reference : public TFr_ParentFrame {
    Q_OBJECT
public:
    explicit TFr_Reference(QWidget* parent = nullptr);

    // The reader to follow (not owned) when it is a nine-wavelength one; null, or a reader of
    // another model, for none. Starts a new list of packets.
    void SetReader(const parent_reader* reader);
    // Takes the newest packet's counts, if they are new, and draws the packet chosen.
    void Redraw() override;
    void NewData() override;

    QSize sizeHint() const override { return {715, 441}; }

    // Set by SetReader. The main window replaces its reader at every start and replay; the view
    // reads through this pointer only while its host still holds that same reader.
    const parent_reader* vxn_reader_link = nullptr;

    Plot* iPlot1;  // channel 0 the a references, channel 1 the c references
    QLabel* Label1;
    QScrollBar* SB_Number;  // 1-based packet number among those kept
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;

    // Packets whose counts the view holds.
    int packets_kept() const { return static_cast<int>(counts_.size() / counts_per_packet); }

public Q_SLOTS:
    void SB_NumberChange();

private:
    static constexpr std::size_t counts_per_packet = 18;

    // The linked reader if it is still the host's; otherwise the link is dropped.
    const parent_reader* live_reader();
    void take_newest();
    void draw();

    const parent_reader* link_identity_ = nullptr;  // the link as the host names its reader
    // The reader keeps the counts of its newest packet only, so the view copies each one it
    // sees: per packet the nine a counts, then the nine c counts, by ascending wavelength.
    std::vector<double> a_wavelengths_, c_wavelengths_;
    std::vector<double> counts_;
    std::size_t seen_packets_ = 0;  // the reader's packets decoded when last looked at
};
