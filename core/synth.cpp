/*
 * Generates made-up instrument files for a water-optics meter: profiles through depth, a CTD
 * record, a clean-water run and a ship's underway log. A Meter fixes wavelengths and column order,
 * while a Cast or an Underway turns seconds since the start into water properties. The writers
 * step through time, turn those properties into absorption (a) and attenuation (c), and print them
 * in the meter's column order. The device file text is embedded in the meter files' headers, so
 * both describe the same meter. Each random draw comes from a generator seeded by the caller, so
 * the order of draws is part of the output.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numfmt.h"
#include "out_file.h"
#include "ts_table.h"
#include "vxh_data.h"

namespace vx::synth {

namespace {

// Finds the temperature and salinity coefficients for a wavelength by position: the code takes row
// 0 as 400.0 nm and each row as 0.1 nm further. The 1e-9 keeps rounding from landing a row low:
// 400.7 - 400 is slightly under 0.7, so without it floor would give 6, not 7. Wavelengths past the
// end take the last row. The table must not be empty.
const mts::tsc_data& row_for(double wl) {
    auto rows = mts::builtin_ts_table();
    double k = std::floor((wl - 400.0) * 10.0 + 1e-9);
    // A wavelength that is not a number (a device file may say "nan") takes the first row, as
    // one below the table does; clamping would keep the NaN and make a wild index of it.
    if (!(k >= 0.0)) k = 0.0;
    std::size_t i = static_cast<std::size_t>(std::min(k, static_cast<double>(rows.size() - 1)));
    return rows[i];
}

void put(std::string& out, double v, int decimals) {
    char buf[num_buf + 8];
    out.append(buf, format_f(buf, v, decimals));
}

std::vector<double> default_bins() { return {-2.0, 0.5, 3.1, 5.8, 8.4, 11.0, 13.6, 16.2, 18.8, 21.4, 24.0, 26.7, 29.3, 31.9}; }

}  // namespace

// Builds a model 1 meter, whose columns follow a_wl and c_wl directly, so line_is_a and line_pos
// are not filled here. Both lists get the same length, which devfile_text relies on when it pairs
// them by index.
Meter hyperspectral_meter(int wavelengths) {
    Meter m;
    m.model = 1;
    m.serial = 291;
    m.temp_bins = default_bins();
    // Unevenly spaced like a real filter wheel: about 4 nm apart from 400 to 740 nm.
    double span = 740.0 - 400.0;
    for (int i = 0; i < wavelengths; ++i) {
        // A single wavelength would divide by zero here, so it sits at 400 nm.
        double f = wavelengths > 1 ? static_cast<double>(i) / (wavelengths - 1) : 0.0;
        double base = 400.0 + span * f;
        // The sine shifts a wavelength by up to 0.6 nm here and 0.9 nm below, with different
        // phases, so a and c seldom share a grid. Rounding to 0.1 nm matches the step row_for
        // uses. For i = 0, c is 400.0 and a is 400.4.
        double c = std::round((base + 0.6 * std::sin(i * 1.7)) * 10.0) / 10.0;
        double a = std::round((base + 0.9 * std::sin(i * 1.3 + 0.5)) * 10.0) / 10.0;
        m.c_wl.push_back(c);
        m.a_wl.push_back(a);
    }
    // With many wavelengths the step gets smaller than the shifts and neighbours can swap, so the
    // order is restored.
    std::sort(m.a_wl.begin(), m.a_wl.end());
    std::sort(m.c_wl.begin(), m.c_wl.end());
    return m;
}

// Builds a model 2 meter, where line_is_a and line_pos describe each output column: the first
// picks the a or c list, the second is the index into it. Code that prints or labels columns must
// go through both.
Meter nine_wavelength_meter() {
    Meter m;
    m.model = 2;
    m.serial = 1742;
    m.factory_cal_temp = 19.8;
    m.temp_bins = default_bins();
    m.a_wl = {412, 440, 488, 510, 532, 555, 650, 676, 715};
    m.c_wl = m.a_wl;
    // The meter's columns are not in wavelength order: c first, then a, each in filter order.
    const int filter_order[9] = {7, 2, 0, 5, 8, 3, 1, 6, 4};
    for (int k = 0; k < 9; ++k) {
        m.line_is_a.push_back(false);
        // The first column has position 7, which is c676; the second has position 2, c488.
        m.line_pos.push_back(filter_order[k]);
    }
    for (int k = 0; k < 9; ++k) {
        m.line_is_a.push_back(true);
        // The a columns run through the same order but start four places later, so the first is
        // position 8, a715. A reader that assumes a and c columns line up would pair the wrong
        // wavelengths.
        m.line_pos.push_back(filter_order[(k + 4) % 9]);
    }
    return m;
}

// Works out the water around the meter at a time. The position in the dive is clamped to the cast,
// so times before the start or after the end stay at its edges, but time_ms and the heave still
// follow the unclamped time.
Environment Cast::at(double t_s) const {
    Environment e;
    e.time_ms = start_ms + t_s * 1000.0;
    double f = std::clamp(t_s / duration_s, 0.0, 1.0);
    if (casts > 1) {
        // Keeps the fraction within the current dive: with 3 casts, halfway through is 1.5, so 0.5
        // of the second dive. The very end wraps to 0, which is the surface again.
        f *= casts;
        f -= std::floor(f);
    }
    if (soak_s > 0.0 || bottom_s > 0.0) {
        // Remaps the dive so the sine below pauses at the surface and at the bottom. With one cast
        // of 600 s, a 60 s soak and 120 s at the bottom, move is 420: f stays 0 until 60 s,
        // reaches 0.5 at 270 s, holds until 390 s and ends at 1. The soak and bottom times must
        // together be shorter than a cycle.
        const double cycle = duration_s / casts, move = cycle - soak_s - bottom_s;
        const double tau = f * cycle;
        f = tau < soak_s                        ? 0.0
            : tau < soak_s + 0.5 * move         ? (tau - soak_s) / move
            : tau < soak_s + 0.5 * move + bottom_s ? 0.5
                                                   : (tau - soak_s - bottom_s) / move;
    }
    // f = 0.5 gives the deepest point, max_pressure + 0.3; both ends give 0.3.
    e.pressure = max_pressure * std::sin(std::numbers::pi * f) + 0.3;
    // Heave can exceed the 0.3 dbar left at the surface, hence the floor at zero. It must come
    // before temperature and salinity, which are taken from the final pressure.
    if (heave_dbar > 0.0)
        e.pressure = std::max(0.0, e.pressure + heave_dbar * std::sin(2.0 * std::numbers::pi * t_s / heave_period_s));
    // A thermocline centred on 30 dbar: 14 degrees there, nearing 20 above and 8 below.
    e.temperature = 8.0 + 12.0 / (1.0 + std::exp((e.pressure - 30.0) / 8.0));
    e.salinity = 34.2 + 0.8 * (1.0 - std::exp(-e.pressure / 50.0));
    return e;
}

// Returns 0 for the surface soak, 1 going down, 2 at the bottom and 3 coming up. The boundaries
// must stay the same as those in at(), or the labels would no longer match the pressure. Heave is
// ignored, so phase 1 can contain brief upward movement.
int Cast::phase(double t_s) const {
    double f = std::clamp(t_s / duration_s, 0.0, 1.0);
    if (casts > 1) {
        f *= casts;
        f -= std::floor(f);
    }
    const double cycle = duration_s / casts, move = cycle - soak_s - bottom_s, tau = f * cycle;
    return tau < soak_s ? 0 : tau < soak_s + 0.5 * move ? 1 : tau < soak_s + 0.5 * move + bottom_s ? 2 : 3;
}

// Extra warmth in the tubes over the whole cast, not per dive: zero at the start, full at one
// third, zero at two thirds and full again at the end.
double Cast::tube_offset(double t_s) const {
    double f = std::clamp(t_s / duration_s, 0.0, 1.0);
    return tube_warming * 0.5 * (1.0 - std::cos(3.0 * std::numbers::pi * f));
}

// A layer centred on 40 dbar over a background of 0.15: the peak is 2.35, and 12 dbar away about
// 0.96 is left.
double chlorophyll_at(double pressure) {
    double d = (pressure - 40.0) / 12.0;
    return 0.15 + 2.2 * std::exp(-d * d);
}

// Fills a and c with what the meter would read in the given water, resizing both to the meter's
// lists. Draws one random number per wavelength, all of a before all of c, even when noise is 0;
// changing that order changes every later sample for the same seed. chl must not be negative,
// since it is raised to fractional powers.
void spectra(const Meter& m, const Environment& env, double chl, double noise, std::mt19937_64& rng,
             std::vector<double>& a, std::vector<double>& c, bool clear_nir) {
    // Made anew on each call, so no spare value held by the distribution carries over from one
    // sample to the next.
    std::normal_distribution<double> n01(0.0, 1.0);
    auto particles = [&](double wl, double& ap, double& bp) {
        double g1 = (wl - 440.0) / 32.0, g2 = (wl - 676.0) / 11.0, g3 = (wl - 490.0) / 45.0;
        double shape = std::exp(-g1 * g1) + 0.52 * std::exp(-g2 * g2) + 0.3 * std::exp(-g3 * g3);
        double aph = 0.045 * std::pow(chl, 0.65) * shape;
        double acdom = 0.06 * std::exp(-0.017 * (wl - 440.0));
        double anap = 0.012 * std::exp(-0.011 * (wl - 440.0));
        // clear_nir removes absorption from 700 nm up but leaves scattering, so a still holds its
        // 0.12 share of bp there.
        ap = clear_nir && wl >= 700.0 ? 0.0 : aph + acdom + anap;
        bp = (0.08 + 0.28 * std::pow(chl, 0.6)) * (550.0 / wl);
    };
    // The temperature terms depend on the distance from the factory calibration temperature, while
    // salinity counts from zero.
    double dT = env.temperature - m.factory_cal_temp;
    a.resize(m.a_wl.size());
    c.resize(m.c_wl.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        double wl = m.a_wl[i], ap, bp;
        particles(wl, ap, bp);
        const mts::tsc_data& r = row_for(wl);
        // A reflective-tube absorption meter also sees a fraction of the scattering.
        a[i] = ap + 0.12 * bp + r.psi_t_a * dT + r.psi_s_a * env.salinity + noise * n01(rng);
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        double wl = m.c_wl[i], ap, bp;
        particles(wl, ap, bp);
        const mts::tsc_data& r = row_for(wl);
        // Attenuation is absorption plus all of the scattering, where a above gets only 0.12 of
        // it.
        c[i] = ap + bp + r.psi_t_c * dT + r.psi_s_c * env.salinity + noise * n01(rng);
    }
}

// Builds the device file text, each line ending in CR LF; the header builders split on exactly
// that pair. Model 1 has one row per wavelength pair, model 2 one row per output column. temp_bins
// must not be empty, because the first tab of a row's bin values is cut off with substr(1) for
// model 1.
std::string devfile_text(const Meter& m) {
    std::string s;
    auto line = [&](const std::string& t) { s += t + "\r\n"; };
    std::size_t nb = m.temp_bins.size();
    if (m.model == 1) {
        line("VXH meter device file, created by the Veltrax generator");
        char hex[32];
        // Serial 291 is 0x123, so it prints as 0x53000123; model 2 prints its serial in decimal.
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(0x53000000L + m.serial));
        line(std::string(hex) + "\t; serial number");
    } else {
        line("VXN meter device file, created by the Veltrax generator");
        line(std::to_string(m.serial) + "\t; serial number");
    }
    line("1\t; structure version");
    line("tcal: " + fmt_g(m.factory_cal_temp) + " C, factory calibration");
    line("0.00961\t0.00184\t; depth calibration (offset, scale)");
    line(std::to_string(m.baud) + "\t; baud rate");
    line(fmt_g(m.path_length) + "\t; path length (m)");
    if (m.model == 1) line(std::to_string(m.a_wl.size()) + "\t; number of output wavelengths");
    line(std::to_string(nb) + "\t; number of temperature bins");
    std::string bins;
    for (std::size_t b = 0; b < nb; ++b) bins += fmt_g(m.temp_bins[b]) + "\t";
    line(bins + "; temperature bins");
    // Puts a tab before each value, so two lists can be joined directly. The correction changes
    // sign at 20 degrees: the 18.8 and 21.4 bins get opposite signs.
    auto temps = [&](double wl, bool is_a) {
        std::string t;
        for (std::size_t b = 0; b < nb; ++b) {
            double v = (is_a ? 0.0021 : 0.0027) * std::sin((wl - 400.0) / 90.0 + static_cast<double>(b) * 0.2) *
                       (m.temp_bins[b] - 20.0) / 10.0;
            t.append("\t").append(fmt_g(v, 6));
        }
        return t;
    };
    auto offset = [](double wl, bool is_a) { return (is_a ? 0.35 : 0.42) + 0.1 * std::cos(wl / 60.0); };
    if (m.model == 1) {
        for (std::size_t i = 0; i < m.a_wl.size(); ++i) {
            double cw = m.c_wl[i], aw = m.a_wl[i];
            // Order matters: c offset, a offset, all c bins, then all a bins. The separator is
            // already written before the first list, so that list drops its own leading tab.
            line("C" + fmt_g(cw) + "\tA" + fmt_g(aw) + "\t" + std::to_string(i) + "\t" + fmt_g(offset(cw, false)) +
                 "\t" + fmt_g(offset(aw, true)) + "\t" + temps(cw, false).substr(1) + temps(aw, true));
        }
    } else {
        for (std::size_t j = 0; j < m.line_is_a.size(); ++j) {
            bool is_a = m.line_is_a[j];
            double wl = (is_a ? m.a_wl : m.c_wl)[static_cast<std::size_t>(m.line_pos[j])];
            line(std::string(is_a ? "a" : "c") + fmt_g(wl) + "\t" + std::to_string(j) + "\t" +
                 fmt_g(offset(wl, is_a)) + temps(wl, is_a));
        }
    }
    line("; columns: wavelengths, filter, offsets, temperature compensation per bin");
    line("; end of device file");
    return s;
}

namespace {

// The header of an instrument text file, up to its column labels.
std::string instrument_header(const Meter& m) {
    // The labels must list columns in the same order as put_spectra writes values, since only
    // position ties them together.
    std::string h = "Instrument data file, Veltrax generator\n";
    std::string dev = devfile_text(m);
    // The meter's own files carry the device file's lines after their first line.
    for (std::size_t p = 0; p < dev.size();) {
        std::size_t e = dev.find("\r\n", p);
        h.append(dev, p, e - p);
        h += '\n';
        // Skips both CR and LF. The search finds an end for every piece because devfile_text ends
        // each line with the pair.
        p = e + 2;
    }
    if (m.model == 1) {
        h += "Time(ms)\t";
        for (double w : m.c_wl) h.append("c").append(fmt_g(w)).append("\t");
        for (double w : m.a_wl) h.append("a").append(fmt_g(w)).append("\t");
        h += "iTemp(C)\tcounts\tDepth(dbar)\n";
    } else {
        h += "Sampling: 10 samples per packet\n";
        h += "Time(ms)\t";
        for (std::size_t j = 0; j < m.line_is_a.size(); ++j)
            h += std::string(m.line_is_a[j] ? "a" : "c") +
                 fmt_g((m.line_is_a[j] ? m.a_wl : m.c_wl)[static_cast<std::size_t>(m.line_pos[j])]) + "\t";
        h += "iTemp(C)\tcounts\tDepth(dbar)\n";
    }
    return h;
}

// Writes c before a for model 1, and follows the column map for model 2. Each value is followed by
// a tab, so the caller can go straight on with the next column.
void put_spectra(std::string& buf, const Meter& m, const std::vector<double>& a, const std::vector<double>& c) {
    if (m.model == 1) {
        for (double v : c) put(buf, v, 6), buf += '\t';
        for (double v : a) put(buf, v, 6), buf += '\t';
    } else {
        for (std::size_t j = 0; j < m.line_is_a.size(); ++j) {
            put(buf, (m.line_is_a[j] ? a : c)[static_cast<std::size_t>(m.line_pos[j])], 6);
            buf += '\t';
        }
    }
}

}  // namespace

// Writes one row per sample at rate_hz. Text is collected and written about every 1 MiB, and
// progress is asked only then, so a short file never calls it. A cancel throws before commit is
// reached.
void write_instrument_file(const std::string& path, const Meter& m, const Cast& cast, std::size_t samples,
                           double rate_hz, std::uint64_t seed, const vx::Progress& progress) {
    OutFile file(path);
    file.stream() << instrument_header(m);
    std::mt19937_64 rng(seed);
    std::vector<double> a, c;
    std::string buf;
    buf.reserve(1 << 20);
    for (std::size_t n = 0; n < samples; ++n) {
        double t_s = static_cast<double>(n) / rate_hz;
        Environment env = cast.at(t_s);
        // The optics see the warmed tube water, but the temperature column below is based on the
        // outside water, so tube_offset does not show there.
        Environment tube = env;
        tube.temperature += cast.tube_offset(t_s);
        spectra(m, tube, chlorophyll_at(env.pressure), cast.noise, rng, a, c, cast.clear_nir);
        put(buf, std::round(env.time_ms), 0);
        buf += '\t';
        put_spectra(buf, m, a, c);
        put(buf, env.temperature + 0.35, 3);
        buf += "\t0\t";
        put(buf, env.pressure, 3);
        buf += "\n";
        if (buf.size() > (1u << 20)) {
            file.stream() << buf;
            buf.clear();
            if (progress && !progress(n, samples)) throw Cancelled();
        }
    }
    file.stream() << buf;
    file.commit();
}

// Writes the same cast as a CTD would record it, so it can be matched to the meter file by time.
// Stamps are moved back by lag_ms, while the water values remain those of the true time.
void write_ctd_file(const std::string& path, const Cast& cast, double rate_hz, std::uint64_t seed, double lag_ms) {
    OutFile file(path);
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> n01(0.0, 1.0);
    std::string buf = "# CTD profile, Veltrax generator\n# time_ms,pressure_dbar,temperature_C,conductivity_S_m,salinity_psu\n";
    auto records = static_cast<std::size_t>(cast.duration_s * rate_hz) + 1;
    // The CTD starts a few seconds before the meter's first sample and stops after its last.
    for (std::size_t k = 0; k < records + static_cast<std::size_t>(10 * rate_hz); ++k) {
        // Shifts the record to start 5 s early; the 10 s of extra records leave 5 s after the end.
        // For 600 s at 4 Hz, 2441 records run from -5 to 605 s.
        double t_s = static_cast<double>(k) / rate_hz - 5.0;
        Environment e = cast.at(t_s);
        e.temperature += 0.002 * n01(rng);
        // Uses the temperature with its noise already added, so both columns of a row agree; 35
        // psu at 15 degrees gives 4.2 S/m.
        double cond = 4.2 * (e.salinity / 35.0) * (1.0 + 0.02 * (e.temperature - 15.0));
        put(buf, e.time_ms - lag_ms, 0);
        buf += ',';
        put(buf, e.pressure, 3);
        buf += ',';
        put(buf, e.temperature, 4);
        buf += ',';
        put(buf, cond, 5);
        buf += ',';
        put(buf, e.salinity, 4);
        buf += '\n';
        if (buf.size() > (1u << 20)) {
            file.stream() << buf;
            buf.clear();
        }
    }
    file.stream() << buf;
    file.commit();
}

// Writes a bench run with the device lines in the header but no column labels, only the Time(ms)
// line. The whole text is held in memory until the end, so samples should stay modest.
void write_clean_water_file(const std::string& path, const Meter& m, std::size_t samples, double temperature,
                            std::uint64_t seed) {
    // Pure water at the bench: no particles, no salt; the meter still reads a small offset.
    const Meter& bench = m;
    std::mt19937_64 rng(seed);
    OutFile file(path);
    std::string dev = devfile_text(m), h = "Instrument data file, clean water, Veltrax generator\n";
    for (std::size_t p = 0; p < dev.size();) {
        std::size_t e = dev.find("\r\n", p);
        h.append(dev, p, e - p);
        h += '\n';
        p = e + 2;
    }
    if (m.model == 1) h += "Time(ms)\n";
    else h += "Sampling: 10 samples per packet\nTime(ms)\n";
    std::vector<double> a, c;
    for (std::size_t n = 0; n < samples; ++n) {
        Environment env;
        // Calibration temperature and zero salinity cancel the water terms inside spectra. They
        // have to be absent there, because its result is scaled by 0.05 below and the real
        // temperature effect is added afterwards at full size.
        env.temperature = m.factory_cal_temp;
        env.salinity = 0.0;
        // Stamps start at 1000 ms and step by 250 ms, four samples a second.
        env.time_ms = 1000.0 + 250.0 * static_cast<double>(n);
        spectra(bench, env, 0.0, 0.0, rng, a, c);
        std::normal_distribution<double> n01(0.0, 0.001);
        // A small fraction of the particle terms stands in for the meter's clean-water offset;
        // the water itself is warmer or colder than at the factory.
        double dT = temperature - m.factory_cal_temp;
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = 0.05 * a[i] + row_for(m.a_wl[i]).psi_t_a * dT + n01(rng);
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = 0.05 * c[i] + row_for(m.c_wl[i]).psi_t_c * dT + n01(rng);
        put(h, env.time_ms, 0);
        h += '\t';
        if (m.model == 1) {
            for (double v : c) put(h, v, 6), h += '\t';
            for (double v : a) put(h, v, 6), h += '\t';
        } else {
            for (std::size_t j = 0; j < m.line_is_a.size(); ++j) {
                put(h, (m.line_is_a[j] ? a : c)[static_cast<std::size_t>(m.line_pos[j])], 6);
                h += '\t';
            }
        }
        put(h, temperature, 3);
        h += "\t0\t0.000\n";
    }
    file.stream() << h;
    file.commit();
}

// Stays between 0.4 and 1.8: the swell adds up to 0.9 and the front up to 0.5, with a 600 s scale
// to its rise.
double Underway::chl(double t_s) const {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    // A slow swell of the bloom and a front crossed two thirds of the way along.
    return 0.4 + 0.9 * (0.5 + 0.5 * std::sin(two_pi * t_s / (4.5 * 3600.0) - 1.0)) +
           0.5 / (1.0 + std::exp(-(t_s - 0.66 * duration_s) / 600.0));
}

// Gives the particle part alone, without water, dissolved matter, drift or noise, as the truth
// that write_underway builds its readings on. ap is on the a wavelengths and cp on the c ones, so
// the two cannot be subtracted index by index unless the lists match.
void Underway::particles(const Meter& m, double t_s, std::vector<double>& ap, std::vector<double>& cp) const {
    const double ch = chl(t_s);
    auto absorb = [&](double wl) {
        if (wl >= 700.0) return 0.0;
        const double g1 = (wl - 440.0) / 32.0, g2 = (wl - 676.0) / 11.0, g3 = (wl - 490.0) / 45.0;
        const double shape = std::exp(-g1 * g1) + 0.52 * std::exp(-g2 * g2) + 0.3 * std::exp(-g3 * g3);
        return 0.045 * std::pow(ch, 0.65) * shape + 0.008 * std::exp(-0.011 * (wl - 440.0));
    };
    auto scatter = [&](double wl) { return (0.08 + 0.28 * std::pow(ch, 0.6)) * (550.0 / wl); };
    ap.resize(m.a_wl.size());
    cp.resize(m.c_wl.size());
    for (std::size_t i = 0; i < ap.size(); ++i) ap[i] = absorb(m.a_wl[i]);
    for (std::size_t i = 0; i < cp.size(); ++i) cp[i] = absorb(m.c_wl[i]) + scatter(m.c_wl[i]);
}

void Underway::position(double t_s, double& lat, double& lon) const {
    lat = 47.2 + 1.2e-5 * t_s + 0.01 * std::sin(t_s / 2000.0);
    lon = -8.4 + 2.0e-5 * t_s;
}

double Underway::temperature(double t_s) const {
    constexpr double two_pi = 2.0 * std::numbers::pi;
    return 14.0 + 0.8 * std::sin(two_pi * t_s / (6.0 * 3600.0)) + temp_wobble * std::sin(two_pi * t_s / (23.0 * 60.0));
}

double Underway::salinity(double t_s) const {
    return 35.1 + 0.2 * std::sin(2.0 * std::numbers::pi * t_s / (7.0 * 3600.0));
}

// Tells whether filtered water is flowing and sets since_s to the seconds since the last change.
// The schedule follows the UTC day, starts again at at_min and lags by valve_delay_s. With at_min
// 10, every_min 60, for_min 10 and no delay, 00:05 gives a shift of 86100 s, so within is 3300:
// unfiltered for 2700 s, since 23:20. every_min must be above zero.
bool Underway::filtered_at(double t_s, double& since_s) const {
    const double day = 86400.0, every = every_min * 60.0, length = for_min * 60.0;
    const double abs_s = static_cast<double>(start) / 1000.0 + t_s - valve_delay_s;
    double shift = abs_s - std::floor(abs_s / day) * day - at_min * 60.0;
    // Before the day's first start, the time belongs to the schedule that began the day before.
    if (shift < 0.0) shift += day;
    const double within = shift - std::floor(shift / every) * every;
    const bool filtered = within < length;
    since_s = filtered ? within : within - length;
    return filtered;
}

namespace {

// The checksum is the XOR of the characters between the dollar sign and the star, as NMEA 0183
// defines it.
std::string nmea_sentence(const std::string& body) {
    unsigned x = 0;
    for (char ch : body) x ^= static_cast<unsigned char>(ch);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", x);
    return "$" + body + tail;
}

// Packs degrees and minutes together: 47.2 with two degree digits gives 4712.000000. The sign is
// dropped, so the caller must add the hemisphere letter.
std::string nmea_angle(double deg, int degree_digits) {
    const double a = std::fabs(deg);
    const double d = std::floor(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d%09.6f", degree_digits, static_cast<int>(d), (a - d) * 60.0);
    return buf;
}

}  // namespace

// Writes up to four files, skipping those with an empty path. All are computed from the same
// Underway functions and start time, so they agree with each other whichever are requested.
void write_underway(const UnderwayFiles& files, const Meter& m, const Underway& u, std::uint64_t seed,
                    const vx::Progress& progress) {
    const auto samples = static_cast<std::size_t>(u.duration_s * u.rate_hz);
    const double end_s = static_cast<double>(samples) / u.rate_hz;
    if (!files.data.empty()) {
        OutFile file(files.data);
        // As the logger writes it: the first line carries the UTC of the first sample.
        std::string h = instrument_header(m);
        h.insert(h.find('\n'), std::string("; ") + VXH_Data::start_utc_mark + vx::core::format_utc(u.start));
        file.stream() << h;
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> n01(0.0, 1.0);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        std::vector<double> ap, cp, a(m.a_wl.size()), c(m.c_wl.size());
        std::string buf;
        buf.reserve(1 << 20);
        int bubble_left = 0;
        double bubble = 0.0;
        for (std::size_t n = 0; n < samples; ++n) {
            const double t = static_cast<double>(n) / u.rate_hz;
            u.particles(m, t, ap, cp);
            double since = 0.0;
            const bool filtered = u.filtered_at(t, since);
            // The share of the sea's particles in the tubes while the flow changes over.
            const double washed = std::exp(-since / u.flush_tau_s);
            // The particle share decays after a switch to filtered water and recovers after a
            // switch back. One flush_tau_s after the change it is 0.37 or 0.63. flush_tau_s must
            // be above zero.
            const double p = filtered ? washed : 1.0 - washed;
            // The water in the tubes: the filtered share of it passed the warm filter housing.
            const double dT = u.temperature(t) + u.filter_warming * (1.0 - p) - m.factory_cal_temp, S = u.salinity(t);
            // Dissolved absorption passes the filter, so it is added below without the factor p.
            const double g = 0.08 + 0.02 * std::sin(2.0 * std::numbers::pi * t / (9.0 * 3600.0));
            // Drift grows slightly faster towards the end and reaches u.drift when f is 1.
            const double f = t / u.duration_s, drift = u.drift * (0.7 * f + 0.3 * f * f);
            // Counting down before the test makes a bubble last exactly its drawn length of 1 to 3
            // samples. A new one starts only in unfiltered water, but one under way can run on
            // past a switch.
            if (bubble_left > 0) --bubble_left;
            if (!filtered && bubble_left == 0 && u01(rng) < u.bubbles) {
                bubble_left = 1 + static_cast<int>(u01(rng) * 3.0);
                bubble = 0.05 + 0.35 * u01(rng);
            }
            const double spike = bubble_left > 0 ? bubble : 0.0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const double wl = m.a_wl[i];
                const mts::tsc_data& r = row_for(wl);
                const double bp = (0.08 + 0.28 * std::pow(u.chl(t), 0.6)) * (550.0 / wl);
                // The absorption tube also sees a fraction of the scattering.
                a[i] = p * (ap[i] + 0.12 * bp) + g * std::exp(-0.017 * (wl - 440.0)) +
                       drift * (1.0 + 0.5 * (wl - 400.0) / 340.0) + r.psi_t_a * dT + r.psi_s_a * S + 0.3 * spike +
                       u.noise * n01(rng);
            }
            for (std::size_t i = 0; i < c.size(); ++i) {
                const double wl = m.c_wl[i];
                const mts::tsc_data& r = row_for(wl);
                // A bubble hits c in full and a at 0.3. Drift tilts the other way than in a: 1.3
                // times at 400 nm down to 1.0 at 740, against 1.0 up to 1.5.
                c[i] = p * cp[i] + g * std::exp(-0.017 * (wl - 440.0)) + drift * (1.3 - 0.3 * (wl - 400.0) / 340.0) +
                       r.psi_t_c * dT + r.psi_s_c * S + spike + u.noise * n01(rng);
            }
            // The meter's clock reads 5000 at the first sample, which is the moment u.start names
            // in the header.
            put(buf, 5000.0 + std::round(t * 1000.0), 0);
            buf += '\t';
            put_spectra(buf, m, a, c);
            put(buf, u.temperature(t) + 0.4, 3);
            buf += "\t0\t";
            put(buf, 1.5, 3);
            buf += '\n';
            if (buf.size() > (1u << 20)) {
                file.stream() << buf;
                buf.clear();
                if (progress && !progress(n, samples)) throw Cancelled();
            }
        }
        file.stream() << buf;
        file.commit();
    }
    if (!files.switch_log.empty()) {
        OutFile file(files.switch_log);
        std::string out = "UTC,state\n";
        double since = 0.0;
        // The opening state is logged as a row at the start time, though no switch happened then.
        bool state = u.filtered_at(0.0, since);
        out += vx::core::format_utc(u.start) + (state ? ",filtered\n" : ",total\n");
        // The valve's moves, found to the millisecond.
        const auto step = static_cast<std::int64_t>(1000);
        for (std::int64_t ms = step; ms <= static_cast<std::int64_t>(end_s * 1000.0); ms += step) {
            const bool now = u.filtered_at(static_cast<double>(ms) / 1000.0, since);
            if (now == state) continue;
            // Checks run once a second, and since tells how long ago the valve moved: a change
            // seen at 91 s with since 0.6 is logged at 90.4 s. A state lasting less than a second
            // can fall between two checks.
            const auto moved = ms - static_cast<std::int64_t>(std::llround(since * 1000.0));
            out += vx::core::format_utc(u.start + moved) + (now ? ",filtered\n" : ",total\n");
            state = now;
        }
        file.stream() << out;
        file.commit();
    }
    if (!files.nmea.empty()) {
        OutFile file(files.nmea);
        std::string out;
        std::size_t line = 0;
        for (double t = 0.0; t <= end_s; t += 1.0) {
            if (t >= u.gps_gap_at_s && t < u.gps_gap_at_s + u.gps_gap_s) continue;
            const vx::core::UtcMs utc = u.start + static_cast<vx::core::UtcMs>(std::llround(t * 1000.0));
            int y = 0, mo = 0, d = 0;
            // Division truncates towards zero, so the date and time of day are right only for
            // times from 1970 on.
            vx::core::civil_from_days(utc / 86400000, y, mo, d);
            const std::int64_t tod = utc % 86400000;
            char hms[16], dmy[8];
            std::snprintf(hms, sizeof hms, "%02d%02d%02d.00", static_cast<int>(tod / 3600000), static_cast<int>(tod / 60000 % 60),
                          static_cast<int>(tod / 1000 % 60));
            std::snprintf(dmy, sizeof dmy, "%02d%02d%02d", d, mo, y % 100);
            double lat = 0, lon = 0;
            u.position(t, lat, lon);
            const std::string pos = nmea_angle(lat, 2) + (lat < 0 ? ",S," : ",N,") + nmea_angle(lon, 3) + (lon < 0 ? ",W" : ",E");
            // line is even here because two sentences go out each second, so line / 2 counts the
            // seconds sent. Every 1499th has an RMC marked void with a zero position, while its
            // GGA keeps the real one.
            const bool invalid = (line / 2) % 1499 == 1498;
            std::string rmc = nmea_sentence(std::string("GPRMC,") + hms + (invalid ? ",V," : ",A,") +
                                            (invalid ? "0000.000000,N,00000.000000,E" : pos) + ",10.5,045.0," + dmy + ",,,A");
            std::string gga = nmea_sentence(std::string("GPGGA,") + hms + "," + pos + ",1,09,0.9,5.0,M,48.0,M,,");
            for (std::string* s : {&rmc, &gga}) {
                // Now and then a character is lost on the way, as on a real serial line.
                if (++line % 997 == 0) (*s)[10] = (*s)[10] == '1' ? '2' : '1';
                // The line's own stamp is the time of receipt, 130 ms after the time inside the
                // sentence.
                const vx::core::UtcMs received = utc + 130;
                out += vx::core::format_utc(received) + " " + *s + "\r\n";
            }
        }
        file.stream() << out;
        file.commit();
    }
    if (!files.tsg.empty()) {
        OutFile file(files.tsg);
        std::string out = "UTC,temperature,salinity\n";
        // One row every 10 s, without noise and without the filter housing's warming.
        for (double t = 0.0; t <= end_s; t += 10.0) {
            out += vx::core::format_utc(u.start + static_cast<vx::core::UtcMs>(std::llround(t * 1000.0))) + ",";
            put(out, u.temperature(t), 4);
            out += ',';
            put(out, u.salinity(t), 4);
            out += '\n';
        }
        file.stream() << out;
        file.commit();
    }
}

}  // namespace vx::synth
