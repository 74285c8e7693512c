// Before any Qt header: the packet has a member that Qt's keyword macros would rename.
#include "command_guard.h"
#include "vxn_reader.h"

#include "reference_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "devfile.h"
#include "panel_widgets.h"
#include "plot.h"
#include "view_host.h"

namespace {

// The meter reports 18 channels, nine a and nine c, so kPerChannel is half of kChannels.
// counts_per_packet in the header has to stay equal to kChannels, because each packet is stored
// and read back in blocks of that size.
constexpr std::size_t kChannels = 18;
constexpr std::size_t kPerChannel = 9;

// True when order holds each of 0 to 8 exactly once. It sorts a copy and compares it with 0, 1, 2
// and so on, so a duplicate such as 0, 1, 1, 3 fails at position 2. Passing this is what lets the
// entries be used as indexes.
bool is_order(const std::vector<std::int32_t>& order) {
    if (order.size() != kPerChannel) return false;
    std::vector<std::int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < kPerChannel; ++i)
        if (sorted[i] != static_cast<std::int32_t>(i)) return false;
    return true;
}

}  // namespace

std::optional<ReferenceSpectrum> reference_spectrum(const devfile& dev, const std::vector<std::int32_t>& references) {
    // The loop below indexes without checks, so every size is settled here first.
    if (references.size() != kChannels || dev.line_is_a.size() != kChannels || !is_order(dev.a_order) ||
        !is_order(dev.c_order) || dev.a_wavelengths.size() != kPerChannel || dev.c_wavelengths.size() != kPerChannel)
        return std::nullopt;
    // The meter's channels in file order, split by kind; a_order[j] names the a line whose
    // wavelength is the j-th smallest.
    std::vector<std::size_t> a_lines, c_lines;
    for (std::size_t k = 0; k < kChannels; ++k) (dev.line_is_a[k] ? a_lines : c_lines).push_back(k);
    // With 18 lines in all, nine a lines leave exactly nine c lines, so c_lines needs no check of
    // its own.
    if (a_lines.size() != kPerChannel) return std::nullopt;

    ReferenceSpectrum r;
    r.a_wavelengths = dev.a_wavelengths;
    r.c_wavelengths = dev.c_wavelengths;
    for (std::size_t j = 0; j < kPerChannel; ++j) {
        // If a_order[0] is 2 and the third a line in the file is channel 4, the count for the
        // shortest a wavelength is references[4].
        r.a_counts.push_back(references[a_lines[static_cast<std::size_t>(dev.a_order[j])]]);
        r.c_counts.push_back(references[c_lines[static_cast<std::size_t>(dev.c_order[j])]]);
    }
    return r;
}

TFr_Reference::TFr_Reference(QWidget* parent) : TFr_ParentFrame(parent) {
    // Its design size, not the window's: the window holds it without stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    iPlot1 = named<Plot>("iPlot1");
    iPlot1->set_title(QStringLiteral("Untitled"));
    iPlot1->add_channel(QStringLiteral("Channel 1"));
    iPlot1->add_channel(QStringLiteral("Channel 2"), Qt::yellow);
    for (int ch = 0; ch < 2; ++ch) iPlot1->set_markers(ch, true);
    iPlot1->set_axis_label(Plot::Axis::x, QStringLiteral("Wavelength (nm)"));
    iPlot1->set_axis_label(Plot::Axis::y, QStringLiteral("Reference (counts)"));
    Label1 = named<QLabel>("Label1", QStringLiteral("Label1"));
    SB_Number = named<QScrollBar>("SB_Number", Qt::Horizontal);
    // With the range 1 to 1 the value equals the maximum from the start, so take_newest() treats
    // the view as following when the first packets arrive.
    SB_Number->setRange(1, 1);
    SB_Number->setPageStep(1);
    CheckBox1 = named<QCheckBox>("CheckBox1", QStringLiteral("CheckBox1"));
    CheckBox2 = named<QCheckBox>("CheckBox2", QStringLiteral("CheckBox2"));
    // Connected after the range is set, so the slot does not run during construction.
    connect(SB_Number, &QScrollBar::valueChanged, this, vx::views::guarded(this, &TFr_Reference::SB_NumberChange));

    auto* controls = new QHBoxLayout;
    controls->addWidget(Label1);
    controls->addWidget(SB_Number, 1);
    controls->addWidget(CheckBox1);
    controls->addWidget(CheckBox2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iPlot1, 1);
    layout->addLayout(controls);
}

void TFr_Reference::SetReader(const parent_reader* reader) {
    // The reader is dereferenced here, so it must be alive when it is linked.
    if (reader != nullptr && reader->model() != vx::core::MeterModel::vxn) reader = nullptr;
    vxn_reader_link = reader;
    link_identity_ = reader;
    counts_.clear();
    a_wavelengths_.clear();
    c_wavelengths_.clear();
    seen_packets_ = 0;
    {
        // Blocked so that resetting the bar does not run SB_NumberChange.
        const QSignalBlocker quiet(SB_Number);
        SB_Number->setRange(1, 1);
        SB_Number->setValue(1);
    }
    // draw() returns early while no packet is kept, so the former reader's curves would stay
    // without this.
    iPlot1->clear(0);
    iPlot1->clear(1);
    Redraw();
    iPlot1->zoom_to_fit(Plot::Axis::y);
}

const parent_reader* TFr_Reference::live_reader() {
    // Only the addresses are compared, so a reader the host has already replaced is not touched.
    // Without a host there is nothing to compare with and the link stays.
    if (vxn_reader_link != nullptr && host != nullptr && host->current_reader() != link_identity_) {
        vxn_reader_link = nullptr;
        link_identity_ = nullptr;
    }
    return vxn_reader_link;
}

void TFr_Reference::take_newest() {
    const parent_reader* reader = live_reader();
    if (reader == nullptr) return;
    const std::vector<packet>& packets = reader->packets;
    // Counted, not listed: a live reader keeps only its newest packet. A new run of the same
    // reader counts from none again.
    if (reader->packets_decoded == seen_packets_) return;
    // Noted before the checks below, so a packet that cannot be sorted is not tried again on every
    // redraw. A jump from 5 to 8 decoded packets adds one packet, the newest.
    seen_packets_ = reader->packets_decoded;
    if (packets.empty()) return;
    const auto r = reference_spectrum(*reader->device, packets.back().references);
    if (!r) return;
    if (a_wavelengths_.empty()) {
        a_wavelengths_ = r->a_wavelengths;
        c_wavelengths_ = r->c_wavelengths;
    }
    // The a counts go first and 18 values are added per packet; draw() and packets_kept() rely on
    // both.
    counts_.insert(counts_.end(), r->a_counts.begin(), r->a_counts.end());
    counts_.insert(counts_.end(), r->c_counts.begin(), r->c_counts.end());

    // At the newest packet the view goes on following; elsewhere it stays where it was put.
    const bool following = SB_Number->value() == SB_Number->maximum();
    // following was read before the maximum grows, since afterwards no value would be at the end.
    // At 5 of 5 the bar moves on to 6; at 3 of 5 it stays at 3. Signals are blocked because
    // Redraw() draws right after this.
    const QSignalBlocker quiet(SB_Number);
    SB_Number->setMaximum(std::max(1, packets_kept()));
    if (following) SB_Number->setValue(SB_Number->maximum());
}

void TFr_Reference::draw() {
    const int kept = packets_kept();
    if (kept == 0) return;
    // Packet 3 gives p = 2, so its counts start at index 36: a in 36 to 44, c in 45 to 53.
    const auto p = static_cast<std::size_t>(std::clamp(SB_Number->value(), 1, kept) - 1);
    const std::span<const double> counts(counts_.data() + p * counts_per_packet, counts_per_packet);
    iPlot1->set_points(0, a_wavelengths_, counts.first(kPerChannel));
    iPlot1->set_points(1, c_wavelengths_, counts.last(kPerChannel));
    iPlot1->zoom_to_fit(Plot::Axis::x);
    iPlot1->zoom_to_fit(Plot::Axis::y);
    Label1->setText(QStringLiteral("Packet %1 of %2").arg(p + 1).arg(kept));
}

void TFr_Reference::Redraw() {
    take_newest();
    draw();
}

void TFr_Reference::NewData() { Redraw(); }

// Scrolling only draws what is already kept; it does not look for a new packet.
void TFr_Reference::SB_NumberChange() { draw(); }
