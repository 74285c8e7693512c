#pragma once
// veltrax-cli's quality flags (--qc, --qc-config, --qc-drop) and derived products (--products).

#include <optional>
#include <string>
#include <vector>

#include "products.h"
#include "qc.h"

class VXH_Data;
namespace CLI {
class App;
}

struct QcArgs {
    bool on = false;
    std::string config;  // key = value file of thresholds
    int drop = 0;        // binning leaves out samples flagged this or worse (3 or 4); 0 keeps all
};
// --qc and --qc-config on a command; with_drop adds --qc-drop (commands that bin).
void add_qc_options(CLI::App* cmd, QcArgs& args, bool with_drop);

// The flags of the data as corrected now, with one line of counts on standard error; nothing
// without --qc.
std::optional<vx::core::QcResult> run_qc_for(const VXH_Data& d, const QcArgs& args, const std::string& label = {});

// The samples binning leaves out for --qc-drop (empty when it keeps all), counted on standard error.
std::vector<bool> flagged_to_leave_out(const vx::core::QcResult& qc, int drop, const std::string& label = {});

struct ProductArgs {
    std::string list;  // "chl_lh,gamma,poc"; empty: none
    double poc_slope = 381.0;
};
void add_product_options(CLI::App* cmd, ProductArgs& args);
// The products asked for, of the data as corrected now; nothing without --products.
std::optional<vx::core::ProductColumns> products_for(const VXH_Data& d, const ProductArgs& args);
