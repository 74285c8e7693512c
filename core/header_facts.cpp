/*
 * Gathers the facts from a VXH_Data in two steps. header_facts first fills the fields from the
 * files loaded and the corrections chosen now; then, for a processed file with a history,
 * facts_of_history replaces those that the recorded header lines tell. It finds them by fixed line
 * numbers and label texts, so a change in the wording or order of these lines must be followed
 * here.
 */
#include "header_facts.h"

#include <charconv>
#include <string_view>

#include "vxh_data.h"

namespace vx::core {

namespace {

// The number at the front of text, when there is one.
std::optional<double> number_at(std::string_view text) {
    // from_chars skips no leading spaces, so the labels searched for must end right before the
    // number. Text after the number is ignored: "12.5 ms" gives 12.5.
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return v;
}

// What follows label at the start of line, or after it anywhere when anywhere is set.
std::optional<std::string_view> after(std::string_view line, std::string_view label, bool anywhere = false) {
    const std::size_t at = anywhere ? line.find(label) : (line.starts_with(label) ? 0 : std::string_view::npos);
    if (at == std::string_view::npos) return std::nullopt;
    return line.substr(at + label.size());
}

// The constant's label is tried first: "Using constant temperature 15.2" puts 15.2 in constant,
// while a label without a readable number leaves constant as the caller set it. Other lines are
// told apart by a word in them, and a line with none of these words, even an empty one, counts as
// a constant source.
EnvSource source_in(std::string_view line, std::string_view constant_label, double& constant) {
    if (const auto c = after(line, constant_label)) {
        if (const auto v = number_at(*c)) constant = *v;
        return EnvSource::constant;
    }
    if (line.find("CTD file") != std::string_view::npos) return EnvSource::ctd;
    if (line.find("onboard") != std::string_view::npos) return EnvSource::onboard;
    return line.find("fitted") != std::string_view::npos ? EnvSource::fitted : EnvSource::constant;
}

// A processed file's values were corrected as its header records, and are not corrected again:
// its facts are those of its header, not of the corrections chosen now.
void facts_of_history(const ProcessedHistory& h, HeaderFacts& f) {
    // Emptied before the lines are read, so a header that names no CTD file leaves no trace of one
    // merged now.
    f.ctd_file.clear();
    f.ctd_lag_ms.reset();
    f.ctd_max_gap_ms.reset();
    if (const auto ctd = after(h.line(5), "CTD file: ")) {
        f.ctd_file = std::string(*ctd);
        if (const auto lag = after(h.line(7), "CTD time lag: ", true)) f.ctd_lag_ms = number_at(*lag);
        // The field is in milliseconds: a gap of 2.5 in the line is stored as 2500.
        if (const auto gap = after(h.line(7), "CTD values interpolated linearly, gaps over ", true))
            if (const auto s = number_at(*gap)) f.ctd_max_gap_ms = *s * 1000.0;
    }
    f.water_file.clear();
    if (const auto water = after(h.line(6), "Water file: ")) f.water_file = std::string(*water);
    f.water_cal_temp.reset();
    if (const auto t = after(h.line(10), "Field Water Calibration temperature: ")) f.water_cal_temp = number_at(*t);
    f.temp_source = source_in(h.line(11), "Using constant temperature ", f.const_temp);
    f.saln_source = source_in(h.line(12), "Using constant salinity ", f.const_saln);
    // For these corrections the presence of the line is what counts; its text is not looked at.
    f.temp_applied = !h.line(13).empty();
    f.saln_applied = !h.line(14).empty();
    f.water_applied = !h.line(15).empty();
    const std::string_view scat = h.line(16);
    f.scattering = scat.find("baseline subtraction") != std::string_view::npos       ? ScatMethod::baseline
                   : scat.find("proportional subtraction") != std::string_view::npos ? ScatMethod::proportional
                   : scat.find("fixed fraction") != std::string_view::npos           ? ScatMethod::fraction
                                                                                      : ScatMethod::none;
    // Without a number in the line, the reference wavelength filled in from the present settings
    // stays.
    if (const auto at = after(scat, " applied at ", true))
        if (const auto wl = number_at(*at)) f.scat_ref_wl = *wl;
    // The line holds a percentage and the field a fraction: "fixed fraction (18" gives 0.18.
    if (const auto pct = after(scat, "fixed fraction (", true))
        if (const auto v = number_at(*pct)) f.scat_fraction = *v / 100.0;
    f.scat_skip_negative = !h.line(17).empty();
}

}  // namespace

HeaderFacts header_facts(const VXH_Data& d, bool chl_column) {
    HeaderFacts f;
    f.data_file = d.data_path;
    if (d.ctd_merged) {
        f.ctd_file = d.ctd_raw.path;
        f.ctd_lag_ms = d.ctd_lag_ms;
        if (d.ctd_merge == vx::core::CtdMerge::linear) f.ctd_max_gap_ms = d.ctd_max_gap_ms;
    }
    if (d.water_loaded) f.water_file = d.water_path;
    f.factory_cal_temp = d.factory_cal_temp;
    if (d.corrections.apply_water) f.water_cal_temp = d.water_cal_temp;
    f.temp_source = checked(d.corrections.temp_source, temp_source_refused);
    f.saln_source = checked(d.corrections.saln_source, saln_source_refused);
    f.const_temp = d.corrections.const_temp;
    f.const_saln = d.corrections.const_saln;
    f.temp_applied = d.corrections.apply_temp;
    f.saln_applied = d.corrections.apply_saln;
    f.water_applied = d.corrections.apply_water;
    // Without a scattering correction the method stays none, yet the reference wavelength and the
    // fraction below are filled in either way; readers of the facts must look at scattering first.
    if (d.corrections.apply_scat) {
        f.scattering = checked(d.corrections.scat_method, scat_method_refused);
        f.scat_skip_negative = d.corrections.scat_skip_negative;
    }
    f.scat_ref_wl = d.scat_ref_wl_a();
    f.scat_fraction = d.corrections.scat_fraction;
    f.wavelengths = d.a_wavelengths.size();
    // The wavelengths recorded are entries of the data's own lists, picked by nearest_index, not
    // the wanted ones in chl_wavelengths. Picking needs a list that is not empty, hence both
    // checks.
    if (chl_column && !d.a_wavelengths.empty() && !d.c_wavelengths.empty()) {
        const auto& a = d.a_wavelengths;
        f.chl = HeaderFacts::Chl{a[nearest_index(d.chl_wavelengths[2], a)], a[nearest_index(d.chl_wavelengths[1], a)],
                                 d.c_wavelengths[nearest_index(d.chl_wavelengths[3], d.c_wavelengths)]};
    }
    f.model = d.model();
    f.serial_number = d.serial_number;
    // Must come last, since it overwrites fields set above. The data file, factory temperature,
    // wavelength count, Chl_a wavelengths, model and serial number are not taken from the history.
    if (d.is_processed && d.history.present()) facts_of_history(d.history, f);
    return f;
}

}  // namespace vx::core
