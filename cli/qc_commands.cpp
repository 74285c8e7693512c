/*
 * Runs the quality tests and derived products on loaded data, and turns quality flags into a mask
 * of samples for binning. run_qc_for and products_for give nothing when their option is absent, so
 * callers test the result before using it. The flags from run_qc_for go into flagged_to_leave_out,
 * whose mask binning takes. The counts go to standard error, which keeps them out of a command's
 * standard output.
 */
#include "qc_commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "data_products.h"
#include "data_qc.h"
#include "vxh_data.h"

void add_qc_options(CLI::App* cmd, QcArgs& a, bool with_drop) {
    auto* qc = cmd->add_flag("--qc", a.on,
                             "quality flags per sample (1 pass, 2 not evaluated, 3 suspect, 4 fail, 9 missing): "
                             "qc_flag and one qc_<test> per test, in columns after the data or NetCDF flag variables");
    cmd->add_option("--qc-config", a.config,
                    "key = value file of the tests' thresholds (see the README for the names and defaults)")
        ->type_name("FILE")
        ->needs(qc);
    // Without with_drop, a.drop keeps its 0, which flagged_to_leave_out takes as nothing to leave
    // out.
    if (with_drop)
        cmd->add_option("--qc-drop", a.drop, "binning leaves out samples flagged 4 (fail), or 3 (suspect) and worse")
            ->check(CLI::IsMember({3, 4}))
            ->type_name("3|4")
            ->needs(qc);
}

std::optional<vx::core::QcResult> run_qc_for(const VXH_Data& d, const QcArgs& a, const std::string& label) {
    if (!a.on) return std::nullopt;
    const vx::core::QcConfig config = a.config.empty() ? vx::core::QcConfig{} : vx::core::QcConfig::read(a.config);
    vx::core::QcResult r = vx::core::run_qc(d, config);
    std::fprintf(stderr, "%sQuality flags: %zu of %zu samples fail, %zu suspect, %zu missing\n", label.c_str(),
                 r.aggregate_fail, r.aggregate.size(), r.aggregate_suspect, r.aggregate_missing);
    return r;
}

std::vector<bool> flagged_to_leave_out(const vx::core::QcResult& qc, int drop, const std::string& label) {
    // Gives an empty vector, not one full of false, and prints no count. With 3 or 4 there is one
    // entry per sample, even when none is left out.
    if (drop == 0) return {};
    std::vector<bool> out(qc.aggregate.size());
    std::size_t left = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = vx::core::left_out(qc.aggregate[n], drop);
        // A bool adds 0 or 1, so left ends as the number of true entries.
        left += out[n];
    }
    std::fprintf(stderr, "%sBinning leaves out %zu samples flagged %s\n", label.c_str(), left,
                 vx::core::left_out_flags(drop));
    return out;
}

void add_product_options(CLI::App* cmd, ProductArgs& a) {
    auto* list = cmd->add_option("--products", a.list,
                                 "per-sample products, in columns after the data: chl_lh (line-height chlorophyll, "
                                 "mg m-3), gamma (power-law slope of c, with gamma_r2), poc (mg m-3)")
                     ->type_name("LIST");
    cmd->add_option("--poc-slope", a.poc_slope, "POC = SLOPE x cp(660), mg m-3 per m-1 (default 381)")
        ->type_name("SLOPE")
        ->needs(list);
}

std::optional<vx::core::ProductColumns> products_for(const VXH_Data& d, const ProductArgs& a) {
    if (a.list.empty()) return std::nullopt;
    vx::core::ProductChoice choice = vx::core::parse_products(a.list);
    // Set after parsing, because parse_products sees the list alone and would not know the slope.
    choice.poc_options.slope = a.poc_slope;
    return vx::core::products_of(d, choice);
}
