#pragma once
// Plausible natural-water data for examples, tests and benchmarks: a meter with its device
// file, a profile of temperature, salinity and pressure, and the a and c spectra the meter
// would report in it.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "utc_time.h"

namespace vx::synth {

struct Meter {
    int model = 1;             // 1 hyperspectral, 2 nine-wavelength
    long serial = 291;         // as the data files give it
    double factory_cal_temp = 21.3;
    double path_length = 0.25; // m
    int baud = 115200;
    std::vector<double> a_wl, c_wl;  // ascending
    // Nine-wavelength model: channel lines in the meter's column order.
    std::vector<bool> line_is_a;
    std::vector<int> line_pos;  // sorted position of each channel line
    std::vector<double> temp_bins;
};

Meter hyperspectral_meter(int wavelengths = 86);
Meter nine_wavelength_meter();

// One moment of the cast: time since the meter started, and the water around it.
struct Environment {
    double time_ms = 0, pressure = 0, temperature = 0, salinity = 0;
};

// A down and up cast lasting duration_s, starting `start_ms` after the meter powered on; or
// `casts` of them one after the other in that time, as at a station profiled again and again.
struct Cast {
    double start_ms = 5000.0;
    double duration_s = 600.0;
    double max_pressure = 120.0;
    // The water in the meter's tubes is warmer than outside by up to this much (deg C), rising
    // and falling over the cast: what the fitted temperature is there to find.
    double tube_warming = 0.0;
    // Particles absorb nothing from 700 nm on, as the scattering corrections assume.
    bool clear_nir = false;
    double noise = 0.0015;  // m^-1, on every value of the meter
    int casts = 1;
    // Each cast may wait at the surface before its descent and at the bottom before its ascent
    // (s), and the ship's heave may lift and drop the package (amplitude dbar, period s): what
    // the split into casts must leave out.
    double soak_s = 0.0, bottom_s = 0.0;
    double heave_dbar = 0.0, heave_period_s = 8.0;
    // Of the time t_s: 0 the soak, 1 the descent, 2 the bottom, 3 the ascent.
    int phase(double t_s) const;
    Environment at(double t_s) const;
    // How much warmer than outside the water in the tubes is at t_s (deg C).
    double tube_offset(double t_s) const;
};

// Water-relative a and c at the meter's wavelengths, as the meter reports them in water of the
// given temperature and salinity (the pure-water temperature and salt effects included).
// Particle scattering falls off as 1 / wavelength (a power law), and the absorption tube misses a
// fixed fraction of it. clear_nir: particles absorb nothing from 700 nm on.
void spectra(const Meter& m, const Environment& env, double chl_mg_m3, double noise, std::mt19937_64& rng,
             std::vector<double>& a, std::vector<double>& c, bool clear_nir = false);
// Chlorophyll (mg m^-3) at a pressure: a subsurface maximum near 40 dbar.
double chlorophyll_at(double pressure);

// The device file text of a meter (lines end with CR LF, as the meter's own files do).
std::string devfile_text(const Meter& m);

// An instrument text file of `samples` lines at `rate_hz`, with the meter's own temperature
// and pressure columns; the spectra are those of the water in the tubes (the cast's
// temperature plus its tube offset). progress may cancel.
void write_instrument_file(const std::string& path, const Meter& m, const Cast& cast, std::size_t samples,
                           double rate_hz, std::uint64_t seed, const vx::Progress& progress = {});
// A CTD text file (time in ms, pressure, temperature, conductivity, salinity) at `rate_hz`
// covering the cast. Its clock runs lag_ms behind the meter's, so that a CTD time lag of lag_ms
// puts the records back in step.
void write_ctd_file(const std::string& path, const Cast& cast, double rate_hz, std::uint64_t seed,
                    double lag_ms = 0.0);
// Clean-water readings (near zero, at the given temperature) as an instrument text file.
void write_clean_water_file(const std::string& path, const Meter& m, std::size_t samples, double temperature,
                            std::uint64_t seed);

// A ship's flow-through line for `duration_s`: the meter sees the sea's particles, except while
// a valve sends the flow through a 0.2 um filter (for_min every every_min, from minute at_min of
// each hour, the valve moving valve_delay_s after the minute). After every switch the water in the
// tubes changes over with time constant flush_tau_s. Dissolved matter varies slowly, the meter's
// calibration drifts away (growing over the record), bubbles make short positive spikes in
// the total periods, and the water temperature wanders. The ship steams along a track whose NMEA
// feed has an outage and a few corrupted lines.
struct Underway {
    vx::core::UtcMs start = 1798761600000;  // 2027-01-01T00:00:00Z: the UTC of the first sample
    double duration_s = 3 * 3600.0 + 720.0;  // ends after a filtered period, as a cruise should
    double rate_hz = 1.0;
    double every_min = 60.0, for_min = 10.0, at_min = 0.0;
    double valve_delay_s = 4.0;
    double flush_tau_s = 15.0;
    double drift = 0.03;        // m^-1 at the end of the record, growing a little faster than the time
    double bubbles = 0.01;      // chance per total sample that a bubble passes
    double noise = 0.0015;      // m^-1
    double temp_wobble = 0.05;  // deg C, a quick change of temperature no hourly reference follows
    double gps_gap_at_s = 5400.0, gps_gap_s = 300.0;  // the NMEA feed stops for a while
    // The filter housing warms the water it passes by this much (deg C): what the residual
    // temperature fit on ap and bp is there to take out.
    double filter_warming = 0.0;
    // True ap and cp (m^-1) at time t_s from the start at the meter's a and c wavelengths. ap is
    // 0 from 700 nm on, where scattering corrections take particles to absorb nothing.
    void particles(const Meter& m, double t_s, std::vector<double>& ap, std::vector<double>& cp) const;
    double chl(double t_s) const;  // mg m^-3
    void position(double t_s, double& lat, double& lon) const;
    double temperature(double t_s) const;  // deg C
    double salinity(double t_s) const;     // psu
    // The valve's state at t_s as it really moved (true: filtered), and the time of the last move.
    bool filtered_at(double t_s, double& since_s) const;
};

// The files of an underway record: the instrument text file (its clock starts at 5 s; its first
// line gives the UTC of its first sample, u.start, as the logger's files do), the switch log, the NMEA log and a TSG file. Empty paths are not
// written. progress may cancel.
struct UnderwayFiles {
    std::string data, switch_log, nmea, tsg;
};
void write_underway(const UnderwayFiles& files, const Meter& m, const Underway& u, std::uint64_t seed,
                    const vx::Progress& progress = {});

}  // namespace vx::synth
