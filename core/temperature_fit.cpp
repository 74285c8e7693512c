#include "task_pool.h"
#include "temperature_fit.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <concepts>
#include <cmath>
#include <exception>
#include <limits>

#include "corrector.h"
#include "numfmt.h"
#include "vxh_data.h"

namespace vx::core {

const char* const fitted_salinity_refused =
    "Salinity cannot be fitted: the spectrum does not determine it. Use a constant salinity or the CTD's.";

namespace {

constexpr double inf_v = std::numeric_limits<double>::infinity();
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

// Costs closer than this are the same cost: rounding, not the data, tells them apart.
bool same_cost(double f, double best) { return f <= best + 1e-12 + 1e-9 * std::fabs(best); }

// The scan of the whole bracket, then golden-section search around its best point. scan(t, n, f)
// fills the costs of n temperatures at once (the fit's scan is vectorised over them); eval(t)
// gives one cost. Non-finite costs count as no minimum there.
template <class Scan, class Eval>
Minimum search(Scan&& scan, Eval&& eval, const Bracket& b, double prefer, const std::vector<double>& grid,
               std::vector<double>& f) {
    Minimum m;
    const std::size_t n = grid.size();
    f.resize(n);
    scan(grid.data(), n, f.data());
    double lo_f = inf_v, hi_f = -inf_v;
    bool all_finite = true;
    for (double& v : f) {
        if (!std::isfinite(v)) {
            v = inf_v;
            all_finite = false;
            continue;
        }
        lo_f = std::min(lo_f, v);
        hi_f = std::max(hi_f, v);
    }
    // No finite cost anywhere on the grid: the result keeps its default kind, undefined.
    if (lo_f == inf_v) return m;
    // Flat needs every cost to be finite: a grid with holes in it does change with temperature,
    // even if the remaining costs are equal.
    if (all_finite && hi_f - lo_f <= 1e-12 + 1e-9 * std::fabs(hi_f)) {
        m.kind = Minimum::flat;
        m.x = prefer;
        m.f = eval(prefer);
        return m;
    }
    // k == n means nothing chosen yet. Since lo_f is one of the costs, at least one point passes
    // same_cost, so k is a valid index after the loop.
    std::size_t k = n;
    for (std::size_t i = 0; i < n; ++i)
        if (same_cost(f[i], lo_f) && (k == n || std::fabs(grid[i] - prefer) < std::fabs(grid[k] - prefer))) k = i;

    // Golden section on the two scan intervals beside the best point; on a plateau the side
    // farther from `prefer` is given up first.
    const double g = 0.6180339887498949;
    // Clipped to the bracket, so a best point at a limit leaves an interval of one step instead of
    // two.
    double lo = std::max(b.lo, grid[k] - b.step), hi = std::min(b.hi, grid[k] + b.step);
    double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
    double fc = eval(c), fd = eval(d);
    // Keeps lo < c < d < hi with fc and fd the costs at c and d. Each round shrinks the interval
    // to 0.618 of its width and reuses one inner point, so it costs one evaluation. With the
    // default step of 0.5, a width of 1.0 falls below the 0.001 tolerance after 15 rounds.
    while (hi - lo > b.tol) {
        bool keep_left = fc < fd || (fc == fd && prefer < 0.5 * (lo + hi));
        if (keep_left) {
            hi = d;
            d = c;
            fd = fc;
            c = hi - g * (hi - lo);
            fc = eval(c);
        } else {
            lo = c;
            c = d;
            fc = fd;
            d = lo + g * (hi - lo);
            fd = eval(d);
        }
    }
    m.x = fc <= fd ? c : d;
    m.f = std::min(fc, fd);
    // With several local minima between grid points the search can end higher than where it began;
    // the scan point is then kept. The test is negated so that a NaN in m.f also falls back to the
    // scan point, whose cost is finite.
    if (!(m.f <= f[k])) {
        m.x = grid[k];
        m.f = f[k];
    }
    // The search closes in on a limit without having to land on it, so anything within tol of a
    // limit counts as edge.
    m.kind = m.x <= b.lo + b.tol || m.x >= b.hi - b.tol ? Minimum::edge : Minimum::found;
    return m;
}

std::vector<double> scan_grid(const Bracket& b) {
    std::vector<double> grid;
    // The small subtraction stops rounding in the division from adding a step. With the defaults,
    // 50 / 0.5 gives 100 steps, from -5 to 44.5, and the upper limit is appended exactly: 101
    // points. Each point is computed from lo, so rounding errors do not add up along the grid.
    const auto steps = static_cast<std::size_t>(std::ceil((b.hi - b.lo) / b.step - 1e-9));
    for (std::size_t i = 0; i < steps; ++i) grid.push_back(b.lo + b.step * static_cast<double>(i));
    grid.push_back(b.hi);
    return grid;
}

// The indices the fit reads and their temperature coefficients.
struct Plan {
    std::vector<std::size_t> idx;  // near-infrared a indices, the reference left out (its term is 0)
    std::size_t r = 0;
    std::vector<double> ga, gb;    // d a'/dT and d b/dT, negated
    double ga_r = 0, gb_r = 0;
    double tref = 0;
    double min_b = 0;  // |b| at the reference below this cannot be fitted
};

// Both limits are inclusive, and the scattering reference is listed too if it lies in the range.
// The fit and both fingerprints take their indices from here, so the keys cover the values the fit
// reads.
std::vector<std::size_t> nir_indices(const VXH_Data& d) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < d.a_wavelengths.size(); ++i)
        if (d.a_wavelengths[i] >= nir_low_nm && d.a_wavelengths[i] <= nir_high_nm) idx.push_back(i);
    return idx;
}

Plan make_plan(const VXH_Data& d) {
    Plan p;
    p.r = static_cast<std::size_t>(d.corrections.scat_ref_idx_a);
    for (std::size_t i : nir_indices(d)) {
        if (i == p.r) continue;
        p.idx.push_back(i);
        p.ga.push_back(d.ts_a[i].psi_t_a);
        p.gb.push_back(d.ts_c[i].psi_t_c - d.ts_a[i].psi_t_a);
    }
    p.ga_r = d.ts_a[p.r].psi_t_a;
    p.gb_r = d.ts_c[p.r].psi_t_c - d.ts_a[p.r].psi_t_a;
    p.tref = d.factory_cal_temp;
    // Zero but for rounding in the corrections is too small whatever the user's limit.
    p.min_b = std::max(d.min_b, 1e-9);
    return p;
}

// One sample as the fit sees it: with x = T - T_ref, a'(i) = A(i) - ga(i) x and
// b(i) = B(i) - gb(i) x, where A and B hold everything that does not depend on temperature.
struct SampleCost {
    const Plan& p;
    std::vector<double> A, B;
    double Ar = 0, Br = 0;

    explicit SampleCost(const Plan& plan) : p(plan), A(plan.idx.size()), B(plan.idx.size()) {}

    // Takes sample s with salinity S; t0 is the starting temperature, where b at the reference
    // is checked.
    FitOutcome load(const Corrector& corr, SampleView s, double S, double t0) {
        auto has = [&](std::size_t i) { return i < s.a.size() && i < s.c.size(); };
        if (!has(p.r)) return FitOutcome::missing;
        Ar = s.a[p.r] - corr.a_term(p.r, 0.0, S);
        Br = (s.c[p.r] - corr.c_term(p.r, 0.0, S)) - Ar;
        if (!std::isfinite(Ar)) return FitOutcome::missing;
        // Near the meter's noise, the cost divides that noise by next to nothing.
        double b0 = b_ref(t0);
        if (!(std::fabs(b0) >= p.min_b)) return FitOutcome::no_scattering;
        for (std::size_t j = 0; j < p.idx.size(); ++j) {
            std::size_t i = p.idx[j];
            if (!has(i)) return FitOutcome::missing;
            A[j] = s.a[i] - corr.a_term(i, 0.0, S);
            B[j] = (s.c[i] - corr.c_term(i, 0.0, S)) - A[j];
            if (!std::isfinite(A[j]) || !std::isfinite(B[j])) return FitOutcome::missing;
        }
        return FitOutcome::fitted;
    }
    double b_ref(double t) const { return Br - p.gb_r * (t - p.tref); }
    double operator()(double t) const {
        double x = t - p.tref;
        double qq = (Ar - p.ga_r * x) / (Br - p.gb_r * x);
        double sum = 0.0;
        for (std::size_t j = 0; j < A.size(); ++j) sum += std::fabs((A[j] - p.ga[j] * x) - qq * (B[j] - p.gb[j] * x));
        return sum;
    }
    // In fixed chunks of local arrays, which the compiler turns into vector instructions.
    void scan(const double* t, std::size_t n, double* f) const {
        constexpr std::size_t w = 8;
        for (std::size_t k0 = 0; k0 < n; k0 += w) {
            double x[w], q[w], sum[w];
            for (std::size_t k = 0; k < w; ++k) x[k] = t[std::min(k0 + k, n - 1)] - p.tref;
            for (std::size_t k = 0; k < w; ++k) {
                q[k] = (Ar - p.ga_r * x[k]) / (Br - p.gb_r * x[k]);
                sum[k] = 0.0;
            }
            for (std::size_t j = 0; j < A.size(); ++j) {
                const double a = A[j], ga = p.ga[j], b = B[j], gb = p.gb[j];
                for (std::size_t k = 0; k < w; ++k) sum[k] += std::fabs((a - ga * x[k]) - q[k] * (b - gb * x[k]));
            }
            for (std::size_t k = 0; k < w && k0 + k < n; ++k) f[k0 + k] = sum[k];
        }
    }
};

// Order-sensitive fingerprint of 64-bit words; each step is a bijection of the running value,
// so a change of any one word always changes the result.
struct Fingerprint {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    void add(std::uint64_t v) { h = std::rotl((h ^ v) * 0x9E3779B97F4A7C15ull, 31); }
    // Other unsigned widths (std::size_t, unsigned long long), whichever of them std::uint64_t is.
    template <class U>
        requires(std::unsigned_integral<U> && !std::same_as<U, std::uint64_t> && !std::same_as<U, bool>)
    void add(U v) {
        add(static_cast<std::uint64_t>(v));
    }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
    void add(bool v) { add(std::uint64_t{v}); }
    void add(int v) { add(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    void add(EnvSource v) { add(static_cast<int>(v)); }
};

double start_temperature(const VXH_Data& d, std::size_t n) {
    if (d.ctd_merged && n < d.ctd_per_sample.records.size()) return d.ctd_per_sample.records[n].temperature;
    return d.corrections.const_temp;
}

// Also part of the sample fingerprint, which is built block by block: fit_temperature and
// samples_key must divide the samples alike or their keys would never agree.
constexpr std::size_t block_size = 1024;

// Runs body(k, from, to) on blocks of samples, handed out in turn to every core. The calling
// thread works too and reports progress after each of its blocks; when progress says stop, the
// others stop after their block and vx::Cancelled is raised.
void for_each_block(std::size_t total, const std::function<void(std::size_t, std::size_t, std::size_t)>& body,
                    const vx::Progress& progress) {
    const std::size_t blocks = (total + block_size - 1) / block_size;
    const std::size_t workers =
        std::min<std::size_t>(blocks, std::clamp<std::size_t>(vx::core::thread_limit(), 1, 16));
    std::atomic<std::size_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::vector<std::exception_ptr> errors(workers);
    auto work = [&](std::size_t w) {
        try {
            while (!stop) {
                std::size_t k = next++;
                if (k >= blocks) break;
                std::size_t from = k * block_size, to = std::min(total, from + block_size);
                body(k, from, to);
                done += to - from;
                if (w == 0 && progress && !progress(done, total)) stop = true;
            }
        } catch (...) {
            errors[w] = std::current_exception();
            stop = true;
        }
    };
    TaskPool pool(workers > 0 ? workers - 1 : 0);
    run_split(pool, workers, work);
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    // The other threads may have taken every block before this one asked: progress is told the
    // end once, so it is heard and a cancel given then still counts.
    if (!stop && progress && !progress(done, total)) stop = true;
    if (stop) throw vx::Cancelled();
}

// The per-sample half of the key, block by block: every value of a sample and of its CTD record
// that a fit reads.
std::uint64_t block_key(const VXH_Data& d, const std::vector<std::size_t>& idx, std::size_t from, std::size_t to) {
    Fingerprint fp;
    const auto r = static_cast<std::size_t>(d.corrections.scat_ref_idx_a);
    const auto& ctd = d.ctd_per_sample.records;
    auto at = [](const auto& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; };
    for (std::size_t n = from; n < to; ++n) {
        const auto& s = d.samples[n];
        fp.add(s.time_ms);
        fp.add(s.a.size());
        fp.add(s.c.size());
        fp.add(at(s.a, r));
        fp.add(at(s.c, r));
        for (std::size_t i : idx) {
            fp.add(at(s.a, i));
            fp.add(at(s.c, i));
        }
        if (n < ctd.size()) {
            fp.add(ctd[n].temperature);
            fp.add(ctd[n].salinity);
            fp.add(ctd[n].pressure);
        }
    }
    return fp.h;
}

// Takes the block keys in block order, so the result does not depend on which thread finished
// first. The CTD record count goes in as well, because records beyond the last sample are in no
// block.
std::uint64_t combine_blocks(const VXH_Data& d, const std::vector<std::uint64_t>& blocks) {
    Fingerprint fp;
    fp.add(d.ctd_per_sample.records.size());
    for (std::uint64_t b : blocks) fp.add(b);
    return fp.h;
}

std::uint64_t samples_key(const VXH_Data& d) {
    const std::vector<std::size_t> idx = nir_indices(d);
    std::vector<std::uint64_t> blocks((d.samples.size() + block_size - 1) / block_size);
    // Given no progress callback, so this pass cannot be cancelled.
    for_each_block(
        d.samples.size(), [&](std::size_t k, std::size_t from, std::size_t to) { blocks[k] = block_key(d, idx, from, to); },
        {});
    return combine_blocks(d, blocks);
}

void count_outcomes(FitReport& rep, const std::vector<FitOutcome>& outcome) {
    rep.samples = outcome.size();
    rep.fitted = rep.no_scattering = rep.missing = rep.flat = rep.edge = 0;
    for (FitOutcome o : outcome) {
        switch (o) {
        case FitOutcome::fitted: ++rep.fitted; break;
        case FitOutcome::no_scattering: ++rep.no_scattering; break;
        case FitOutcome::missing: ++rep.missing; break;
        case FitOutcome::flat: ++rep.flat; break;
        case FitOutcome::edge: ++rep.edge; break;
        }
    }
}

}  // namespace

const char* fit_outcome_name(FitOutcome outcome) {
    switch (outcome) {
    case FitOutcome::fitted: return "fitted";
    case FitOutcome::missing: return "no_nir_wavelengths";
    case FitOutcome::flat: return "flat_cost";
    case FitOutcome::edge: return "bracket_edge";
    case FitOutcome::no_scattering: return "b_too_small";
    }
    return "unknown";
}

std::string FitReport::warning() const {
    if (kept() == 0) return {};
    std::string t = std::to_string(kept()) + " of " + std::to_string(samples) +
                    (samples == 1 ? " sample" : " samples") + " could not be fitted and " +
                    (kept() == 1 ? "keeps" : "keep") + " the starting temperature (" +
                    (start_from_ctd ? std::string("the CTD's") : vx::fmt_g(start_constant) + " degrees") + "): ";
    std::vector<std::string> parts;
    auto part = [&](std::size_t n, const char* one, const char* many) {
        if (n) parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
    };
    const std::string small = "too little scattering at the reference wavelength (|b| below " + vx::fmt_g(min_b) +
                              " m-1, or not a number)";
    part(no_scattering, ("has " + small).c_str(), ("have " + small).c_str());
    part(missing, "lacks near-infrared values or has values that are not numbers",
         "lack near-infrared values or have values that are not numbers");
    part(flat, "has a near-infrared spectrum that does not change with temperature",
         "have a near-infrared spectrum that does not change with temperature");
    part(edge, "fits best outside -5 to 45 degrees", "fit best outside -5 to 45 degrees");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) t += i + 1 == parts.size() ? " and " : ", ";
        t += parts[i];
    }
    return t + ".";
}

void check_fit_possible(const VXH_Data& d) {
    if (d.is_processed)
        throw vx::Error("This file holds processed data, already corrected; fitted temperature needs the meter's own data.");
    std::size_t nir = nir_indices(d).size();
    if (nir < nir_min_wavelengths)
        throw vx::Error("Fitted temperature needs at least 3 a wavelengths from 700 to 750 nm, where particles are taken "
                        "to absorb nothing; these data have " +
                        std::to_string(nir) + ".");
    const int ref = d.corrections.scat_ref_idx_a;
    if (ref < 0 || static_cast<std::size_t>(ref) >= d.a_wavelengths.size() ||
        d.c_wavelengths.size() < d.a_wavelengths.size())
        throw vx::Error("Fitted temperature needs a scattering reference wavelength among the data's wavelengths.");
    if (d.ts_a.size() < d.a_wavelengths.size() || d.ts_c.size() < d.a_wavelengths.size())
        throw vx::Error("The coefficient rows for these wavelengths have not been built.");
    if (d.corrections.saln_source == vx::core::EnvSource::fitted) throw vx::Error(fitted_salinity_refused);
}

std::uint64_t fit_settings_key(const VXH_Data& d) {
    Fingerprint fp;
    fp.add(d.samples.size());
    fp.add(d.corrections.scat_ref_idx_a);
    fp.add(d.factory_cal_temp);
    fp.add(d.corrections.apply_saln);
    fp.add(d.corrections.saln_source);
    fp.add(d.corrections.const_saln);
    fp.add(d.ctd_merged);
    fp.add(d.min_b);
    if (!d.ctd_merged) fp.add(d.corrections.const_temp);
    const bool water = d.corrections.apply_water && d.water_loaded;
    fp.add(water);
    if (water) fp.add(d.water_cal_temp);
    std::vector<std::size_t> idx = nir_indices(d);
    if (d.corrections.scat_ref_idx_a >= 0) idx.push_back(static_cast<std::size_t>(d.corrections.scat_ref_idx_a));
    for (std::size_t i : idx) {
        fp.add(i);
        for (const auto* rows : {&d.ts_a, &d.ts_c}) {
            if (i >= rows->size()) continue;
            const mts::tsc_data& row = (*rows)[i];
            fp.add(row.psi_t_a);
            fp.add(row.psi_t_c);
            fp.add(row.psi_s_a);
            fp.add(row.psi_s_c);
        }
        if (water) {
            fp.add(i < d.water_mean.a.size() ? d.water_mean.a[i] : nan_v);
            fp.add(i < d.water_mean.c.size() ? d.water_mean.c[i] : nan_v);
        }
    }
    return fp.h;
}

// Compares the settings and the sample count but does not read the sample values; a change in
// those is found by update_fitted_temperature.
bool fit_is_current(const VXH_Data& d) {
    return d.fit_state.valid && d.fitted_per_sample.records.size() == d.samples.size() &&
           d.fit_state.key.settings == fit_settings_key(d);
}

double fit_cost(const VXH_Data& d, std::size_t n, double t) {
    check_fit_possible(d);
    Corrector corr(d, false, true);
    Plan p = make_plan(d);
    SampleCost cost(p);
    // The start temperature serves only the check of b at the reference; it does not enter the
    // cost at t.
    if (n >= d.samples.size() ||
        cost.load(corr, d.samples[n], corr.salinity_of(n), start_temperature(d, n)) != FitOutcome::fitted)
        return nan_v;
    return cost(t);
}

Minimum minimise(const std::function<double(double)>& cost, const Bracket& b, double prefer) {
    std::vector<double> f;
    // A general cost has no vectorised form, so the grid is evaluated point by point. On the
    // default bracket that is 101 calls, followed by about 17 for the golden section.
    auto scan = [&](const double* t, std::size_t n, double* out) {
        for (std::size_t k = 0; k < n; ++k) out[k] = cost(t[k]);
    };
    return search(scan, cost, b, prefer, scan_grid(b), f);
}

FitReport fit_temperature(VXH_Data& d, const vx::Progress& progress) {
    check_fit_possible(d);
    FitReport rep;
    rep.refitted = true;
    rep.samples = d.samples.size();
    rep.start_from_ctd = d.ctd_merged;
    rep.start_constant = d.corrections.const_temp;
    rep.min_b = std::max(d.min_b, 1e-9);
    const std::size_t total = d.samples.size();
    std::vector<std::uint64_t> blocks((total + block_size - 1) / block_size);
    std::vector<CTD_Data::ctd_struct> records(total);
    std::vector<FitOutcome> outcome(total, FitOutcome::fitted);
    std::vector<double> residual(total, nan_v);
    if (total > 0) {
        const Corrector corr(d, false, true);
        const Plan plan = make_plan(d);
        const Bracket br;
        const std::vector<double> grid = scan_grid(br);
        const auto& ctd = d.ctd_per_sample.records;

        auto fit_range = [&](std::size_t from, std::size_t to) {
            SampleCost cost(plan);
            std::vector<double> f;
            for (std::size_t n = from; n < to; ++n) {
                const auto& s = d.samples[n];
                const double S = corr.salinity_of(n);
                const double t0 = start_temperature(d, n);
                CTD_Data::ctd_struct& rec = records[n];
                rec.time = s.time_ms;
                rec.salinity = S;
                rec.pressure = n < ctd.size() ? ctd[n].pressure : 0.0;
                rec.temperature = t0;
                FitOutcome& out = outcome[n];
                out = cost.load(corr, s, S, t0);
                if (out != FitOutcome::fitted) continue;
                Minimum m = search([&](const double* t, std::size_t k, double* v) { cost.scan(t, k, v); },
                                   cost, br, t0, grid, f);
                switch (m.kind) {
                case Minimum::found: rec.temperature = m.x; break;
                case Minimum::flat: out = FitOutcome::flat; break;
                case Minimum::edge: out = FitOutcome::edge; break;
                case Minimum::undefined: out = FitOutcome::missing; break;
                }
                // At the temperature the sample keeps: the least cost where it was fitted.
                if (out != FitOutcome::missing) residual[n] = out == FitOutcome::fitted ? m.f : cost(t0);
            }
        };

        // The key of a block is taken while its samples are at hand.
        const std::vector<std::size_t> idx = nir_indices(d);
        for_each_block(
            total,
            [&](std::size_t k, std::size_t from, std::size_t to) {
                fit_range(from, to);
                blocks[k] = block_key(d, idx, from, to);
            },
            progress);
    }
    const FitKey key{fit_settings_key(d), combine_blocks(d, blocks)};
    count_outcomes(rep, outcome);
    d.fitted_per_sample.records = std::move(records);
    d.fitted_per_sample.path.clear();
    d.fit_state.valid = true;
    d.fit_state.key = key;
    d.fit_state.report = rep;
    d.fit_state.outcome = std::move(outcome);
    d.fit_state.residual = std::move(residual);
    return rep;
}

void keep_fit_rows(VXH_Data& d, const std::vector<std::size_t>& rows, bool was_current) {
    FitState& st = d.fit_state;
    auto filter = [&](auto& list) {
        std::remove_reference_t<decltype(list)> kept;
        kept.reserve(rows.size());
        for (std::size_t r : rows) kept.push_back(r < list.size() ? list[r] : typename std::remove_reference_t<decltype(list)>::value_type{});
        list = std::move(kept);
    };
    filter(st.outcome);
    filter(st.residual);
    if (!st.valid) return;
    count_outcomes(st.report, st.outcome);
    // The kept samples were fitted with these very settings; the fingerprints are made anew for
    // them. A fit that was out of date stays so.
    if (was_current) st.key = {fit_settings_key(d), samples_key(d)};
}

FitReport update_fitted_temperature(VXH_Data& d, const vx::Progress& progress) {
    if (d.corrections.temp_source != vx::core::EnvSource::fitted) return {};
    check_fit_possible(d);
    if (d.fit_state.valid && d.fitted_per_sample.records.size() == d.samples.size()) {
        const FitKey now{fit_settings_key(d), samples_key(d)};
        if (now == d.fit_state.key) {
            FitReport rep = d.fit_state.report;
            rep.refitted = false;
            return rep;
        }
    }
    return fit_temperature(d, progress);
}

}  // namespace vx::core
