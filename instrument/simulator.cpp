/*
 * Builds the bytes a meter would send, from a device file's calibration. next_packet may put noise
 * first, then hands over to the builder for the model. The builder takes spectra from spectra_at,
 * turns them back into raw counts, fills and sums a frame, applies the chosen faults and appends
 * the result to the caller's buffer. The packet count sets the simulated time. One seeded
 * generator serves jitter, noise and faults, so adding or reordering a draw changes the stream
 * that follows for a given seed.
 */
#include "simulator.h"

#include <algorithm>
#include <cmath>

#include "error.h"
#include "numfmt.h"
#include "synth.h"
#include "thermometry.h"

namespace {

constexpr double vxh_rate = 4.0;  // packets per second
constexpr double vxn_rate = 1.0;  // one packet carries ten samples, 100 ms apart

// Most significant byte first: 0x1234 in two bytes at 4 puts 12 at 4 and 34 at 5. Higher bits that
// do not fit are dropped silently, and the vector must already reach past the field.
void put_be(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

// Sums the half-open range [from, to), so passing the checksum's own position as `to` leaves the
// checksum out.
std::uint32_t sum16(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t to) {
    std::uint32_t s = 0;
    for (std::size_t i = from; i < to; ++i) s += b[i];
    return s & 0xFFFF;
}

// Counts x in [lo, hi] where f(x) is nearest the target; f is monotonic there.
std::uint32_t solve_counts(double (*f)(double), double target, double lo, double hi) {
    // Bisection works for rising and falling curves alike, because the ends tell which half to
    // keep. A target beyond the range closes in on the nearer end, so the result stays within [lo,
    // hi].
    bool rising = f(hi) > f(lo);
    for (int i = 0; i < 60; ++i) {
        double mid = 0.5 * (lo + hi);
        if ((f(mid) < target) == rising) lo = mid;
        else hi = mid;
    }
    return static_cast<std::uint32_t>(std::lround(0.5 * (lo + hi)));
}

// Signal counts that make the decoder give `value` with this offset and compensation.
std::uint32_t signal_for(double value, double offset, double dT, double L, std::uint32_t ref) {
    // Inverts value = offset + dT - ln(signal / ref) / L. With offset + dT - value = -1, L = 0.25
    // and ref = 24000, the ratio is 0.7788 and the signal 18691.
    double ratio = std::exp((offset + dT - value) * L);
    double s = std::round(ratio * ref);
    // A "nan" in the device file leaves no count to send; clamping would keep the NaN.
    if (!(s >= 1.0)) s = 1.0;
    // Signals travel in two bytes; a larger count would lose its high bits and arrive as a small
    // one.
    return static_cast<std::uint32_t>(std::min(s, 65535.0));
}

}  // namespace

// Reads a comma-separated list of name or name=chance. Empty items are skipped, a bare name gets
// 0.05, and a repeated name keeps its last chance: "noise=0.01,,drop" gives noise 0.01 and drop
// 0.05.
SimFaults parse_faults(const std::string& text) {
    SimFaults f;
    std::string_view s = text;
    while (!s.empty()) {
        std::size_t comma = s.find(',');
        std::string_view item = s.substr(0, comma);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        std::string name(item.substr(0, eq));
        double chance = 0.05;
        if (eq != std::string_view::npos) {
            std::string_view v = item.substr(eq + 1);
            // Text left after the number is refused, and the negated range test also refuses a
            // NaN, which fails both comparisons.
            if (!vx::scan_double(v, chance) || !v.empty() || !(chance >= 0 && chance <= 1))
                throw vx::Error("Fault \"" + std::string(item) + "\": give a chance from 0 to 1, such as noise=0.01.");
        }
        if (name == "noise") f.noise = chance;
        else if (name == "checksum" || name == "bad_checksum") f.bad_checksum = chance;
        else if (name == "pad" || name == "bad_pad") f.bad_pad = chance;
        else if (name == "truncate") f.truncate = chance;
        else if (name == "count" || name == "wrong_count") f.wrong_count = chance;
        else if (name == "drop") f.drop = chance;
        else
            throw vx::Error("Unknown fault \"" + name +
                            "\"; the faults are noise, checksum, pad, truncate, count and drop.");
    }
    return f;
}

MeterSimulator::MeterSimulator(const devfile& dev, const SimOptions& options)
    : dev_(dev), opt_(options), rng_(options.seed) {
    // The rate counts packets, not samples; zero or less selects the model's default.
    double rate = opt_.rate_hz > 0 ? opt_.rate_hz : (dev.model == vx::core::MeterModel::vxn ? vxn_rate : vxh_rate);
    interval_ = 1.0 / rate;
    clock_ms_ = 3000;  // the meter has been on for a few seconds
    vxn_counter_ = 300;
}

void MeterSimulator::spectra_at(double t_s, std::vector<double>& a, std::vector<double>& c, double& int_temp) {
    // A profile repeated every ten minutes: down to 120 dbar and back.
    vx::synth::Cast cast;
    cast.duration_s = 600.0;
    double phase = std::fmod(t_s, cast.duration_s);
    vx::synth::Environment env = cast.at(phase);
    vx::synth::Meter m;
    m.a_wl = dev_.a_wavelengths;
    m.c_wl = dev_.c_wavelengths;
    m.factory_cal_temp = dev_.factory_cal_temp;
    vx::synth::spectra(m, env, vx::synth::chlorophyll_at(env.pressure), 0.001, rng_, a, c);
    int_temp = env.temperature + 1.5;  // the electronics run warmer than the water
}

void MeterSimulator::next_packet(std::vector<std::uint8_t>& out) {
    const SimFaults& f = opt_.faults;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // A fault with chance 0 draws no random number, so switching one on also shifts the draws
    // after it. Noise leaves `intact` true, since the packet behind it is whole.
    if (f.noise > 0 && u(rng_) < f.noise) {
        std::uniform_int_distribution<int> len(1, 24), byte(0, 255);
        for (int i = len(rng_); i > 0; --i) out.push_back(static_cast<std::uint8_t>(byte(rng_)));
    }
    bool intact = true;
    if (dev_.model == vx::core::MeterModel::vxn) vxn_packet(out, intact);
    else vxh_packet(out, intact);
    // Counted after the build, because the builders multiply this by the interval to get the
    // packet's time; the first packet is at time 0.
    ++packets_;
}

// Faults that cut bytes from a packet, the same for both models.
void MeterSimulator::damage(std::vector<std::uint8_t>& p, bool& intact) {
    // Runs after the checksum is written, which is not recomputed. A drop spares the four sync
    // bytes, and a cut keeps at least five bytes and loses at least one.
    const SimFaults& f = opt_.faults;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (f.drop > 0 && u(rng_) < f.drop) {
        std::uniform_int_distribution<std::size_t> at(4, p.size() - 1);
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(at(rng_)));
        intact = false;
    }
    if (f.truncate > 0 && u(rng_) < f.truncate) {
        std::uniform_int_distribution<std::size_t> len(5, p.size() - 1);
        p.resize(len(rng_));
        intact = false;
    }
}

void MeterSimulator::vxh_packet(std::vector<std::uint8_t>& out, bool& intact) {
    const std::size_t n = dev_.a_wavelengths.size();
    const double L = dev_.path_length > 0 ? dev_.path_length : 0.25;
    double t_s = static_cast<double>(packets_) * interval_;
    std::vector<double> a, c;
    double temp = 0;
    spectra_at(t_s, a, c, temp);

    // The temperature is rounded to a whole count and converted back, so the compensation below
    // uses the temperature that count stands for. The external sensor gets the water's
    // temperature, without the 1.5 degrees spectra_at added.
    std::uint32_t int_counts = solve_counts(thermometry::vxh_internal, temp, 1000.0, 64000.0);
    double T = thermometry::vxh_internal(int_counts);
    std::uint32_t ext_counts = solve_counts(thermometry::vxh_external, temp - 1.5, 0.0, 65535.0);

    const SimFaults& f = opt_.faults;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<int> jitter(-400, 400);
    // The short packet has a matching length, count and checksum, so it disagrees with nothing but
    // the device file. n > 1 keeps at least one wavelength in it.
    bool wrong_count = f.wrong_count > 0 && n > 1 && u(rng_) < f.wrong_count;
    std::size_t sent_n = wrong_count ? n - 1 : n;
    // A 32-byte header, 8 bytes per wavelength, a two-byte checksum and a zero pad: 80 wavelengths
    // make 675 bytes. The length field leaves out the last three, giving 672.
    std::vector<std::uint8_t> p(35 + 8 * sent_n, 0);
    p[0] = 0xFF, p[2] = 0xFF;
    put_be(p, 4, static_cast<std::uint32_t>(32 + 8 * sent_n), 2);
    long serial = opt_.serial_override >= 0 ? opt_.serial_override : dev_.serial_number;
    put_be(p, 9, static_cast<std::uint32_t>(serial) & 0xFFFFFF, 3);
    put_be(p, 18, ext_counts, 2);
    put_be(p, 20, int_counts, 2);
    put_be(p, 26, clock_ms_, 4);
    p[31] = static_cast<std::uint8_t>(sent_n);

    VXH_Data::vxh_data truth;
    truth.time_ms = clock_ms_;
    for (std::size_t w = 0; w < sent_n; ++w) {
        // Each signal is computed from the reference just drawn, so the jitter cancels in their
        // ratio.
        auto c_ref = static_cast<std::uint32_t>(24000 + jitter(rng_));
        auto a_ref = static_cast<std::uint32_t>(22000 + jitter(rng_));
        double dTc = dev_.temp_adjustment(false, w, T), dTa = dev_.temp_adjustment(true, w, T);
        put_be(p, 32 + 8 * w, c_ref, 2);
        put_be(p, 34 + 8 * w, a_ref, 2);
        put_be(p, 36 + 8 * w, signal_for(c[w], dev_.c_offsets[w], dTc, L, c_ref), 2);
        put_be(p, 38 + 8 * w, signal_for(a[w], dev_.a_offsets[w], dTa, L, a_ref), 2);
    }
    // The truth keeps the spectra before rounding to counts, with all wavelengths even when the
    // packet carries one fewer.
    truth.a = a;
    truth.c = c;
    std::uint32_t sum = sum16(p, 0, 32 + 8 * sent_n);
    if (f.bad_checksum > 0 && u(rng_) < f.bad_checksum) {
        sum = (sum + 1) & 0xFFFF;
        intact = false;
    }
    put_be(p, 32 + 8 * sent_n, sum, 2);
    if (f.bad_pad > 0 && u(rng_) < f.bad_pad) {
        p[34 + 8 * sent_n] = 1;
        intact = false;
    }
    if (wrong_count) intact = false;
    damage(p, intact);
    out.insert(out.end(), p.begin(), p.end());
    if (opt_.keep_truth) {
        truth_.push_back(std::move(truth));
        intact_.push_back(intact);
    }
    // Advances for damaged packets too, so a lost one shows as a gap in time: 250 ms at four
    // packets per second.
    clock_ms_ += static_cast<std::uint32_t>(std::lround(interval_ * 1000.0));
}

void MeterSimulator::vxn_packet(std::vector<std::uint8_t>& out, bool& intact) {
    const double L = dev_.path_length > 0 ? dev_.path_length : 0.25;
    // Ten sample blocks of 56 bytes start at 18, the references at 578, the temperature is at 632
    // and the checksum at 634. A block is a two-byte counter and three bytes per line, which
    // leaves room for 18 lines.
    std::vector<std::uint8_t> p(637, 0);
    p[1] = 0xFF, p[3] = 0xFF;
    put_le(p, 4, 634, 2);
    long serial = opt_.serial_override >= 0 ? opt_.serial_override : dev_.serial_number;
    // Six binary-coded decimal digits, units first.
    long s = std::clamp(serial, 0L, 999999L);
    // Two digits per byte, the lower one in the low half: 123456 is sent as 56 34 12.
    for (int i = 0; i < 3; ++i) {
        p[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((s % 10) | (((s / 10) % 10) << 4));
        s /= 100;
    }
    p[9] = 0x01;

    // Sorted position of each table line, the inverse of the device file's orders.
    const std::size_t lines = dev_.line_is_a.size();
    std::vector<std::size_t> pos(lines);
    {
        // With a_order = {2, 0, 1}, the first absorption line in the table has sorted position 1.
        // Each channel counts its own lines, hence the separate ia and ic.
        std::vector<std::size_t> inv_a(dev_.a_order.size()), inv_c(dev_.c_order.size());
        for (std::size_t j = 0; j < inv_a.size(); ++j) inv_a[static_cast<std::size_t>(dev_.a_order[j])] = j;
        for (std::size_t j = 0; j < inv_c.size(); ++j) inv_c[static_cast<std::size_t>(dev_.c_order[j])] = j;
        std::size_t ia = 0, ic = 0;
        for (std::size_t k = 0; k < lines; ++k) pos[k] = dev_.line_is_a[k] ? inv_a[ia++] : inv_c[ic++];
    }
    std::uniform_int_distribution<int> jitter(-300, 300);
    // One reference per line serves all ten samples, so they must be fixed before the sample loop.
    std::vector<std::uint32_t> refs(lines);
    for (std::size_t k = 0; k < lines; ++k) {
        refs[k] = static_cast<std::uint32_t>(18000 + jitter(rng_));
        put_le(p, 578 + 3 * k, refs[k], 2);
    }
    double t0 = static_cast<double>(packets_) * interval_;
    std::vector<double> a, c;
    double temp = 0;
    // Called here for the temperature; the loop overwrites the spectra. The packet has room for
    // one temperature, so T stays the same for its ten samples.
    spectra_at(t0, a, c, temp);
    std::uint32_t int_counts = solve_counts(thermometry::vxn_internal, temp, 150.0, 2000.0);
    double T = thermometry::vxn_internal(int_counts);
    put_le(p, 632, int_counts, 2);
    for (std::size_t g = 0; g < 10; ++g) {
        spectra_at(t0 + 0.1 * static_cast<double>(g), a, c, temp);
        put_le(p, 18 + 56 * g, vxn_counter_ & 0xFFFF, 2);
        VXH_Data::vxh_data truth;
        truth.time_ms = (vxn_counter_ & 0xFFFF) * 10.0;  // raw; times relative to the run are the decoder's
        truth.a = a;
        truth.c = c;
        for (std::size_t k = 0; k < lines; ++k) {
            bool is_a = dev_.line_is_a[k];
            std::size_t j = pos[k];
            double dT = dev_.temp_adjustment(is_a, j, T);
            double off = is_a ? dev_.a_offsets[j] : dev_.c_offsets[j];
            std::uint32_t sig = signal_for(is_a ? a[j] : c[j], off, dT, L, refs[k]);
            put_le(p, 20 + 56 * g + 3 * k, sig, 2);
            p[20 + 56 * g + 3 * k + 2] = static_cast<std::uint8_t>(jitter(rng_) & 0xFF);  // fraction, unused
        }
        if (opt_.keep_truth) truth_.push_back(std::move(truth));
        // Ten units of 10 ms match the 0.1 s step between samples. The 16-bit field wraps after
        // 655.36 s.
        vxn_counter_ += 10;
    }
    const SimFaults& f = opt_.faults;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uint32_t sum = sum16(p, 0, 634);
    if (f.bad_checksum > 0 && u(rng_) < f.bad_checksum) {
        sum = (sum + 1) & 0xFFFF;
        intact = false;
    }
    put_le(p, 634, sum, 2);
    if (f.bad_pad > 0 && u(rng_) < f.bad_pad) p[636] = 1;  // not checked by this meter's framing
    damage(p, intact);
    out.insert(out.end(), p.begin(), p.end());
    // One flag per sample, not per packet, keeps intact_ in step with truth_.
    if (opt_.keep_truth)
        for (int g = 0; g < 10; ++g) intact_.push_back(intact);
}
