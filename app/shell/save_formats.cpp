/*
 * Holds the choice between text and NetCDF in one setting, save_format, from which the save filter
 * and the proposed extension follow. After a save the format is read back from the path's name and
 * stored, so the next dialog starts with it.
 */
#include "save_formats.h"
#include "netcdf_options.h"

#include "nc_writer.h"
#include "settings.h"

namespace {

// Any value other than exactly "netcdf", an empty one included, counts as text.
bool netcdf_first(const reg& settings) { return settings.save_format == "netcdf"; }

}  // namespace

QString processed_save_filter(const reg& settings) {
    const QString text = QStringLiteral("Processed Text (*.dat)");
    const QString netcdf = QStringLiteral("NetCDF (*.nc)");
    const QString all = QStringLiteral("All Files (*.*)");
    return netcdf_first(settings) ? netcdf + QStringLiteral(";;") + text + QStringLiteral(";;") + all
                                  : text + QStringLiteral(";;") + netcdf + QStringLiteral(";;") + all;
}

QString processed_extension(const reg& settings) {
    return netcdf_first(settings) ? QStringLiteral(".nc") : QStringLiteral(".dat");
}

bool is_netcdf_name(const QString& path) { return vx::netcdf::is_netcdf_path(path.toStdString()); }

void remember_save_format(reg& settings, const QString& path) {
    const std::string format = is_netcdf_name(path) ? "netcdf" : "text";
    // An unchanged format costs no write of the settings.
    if (settings.save_format == format) return;
    settings.save_format = format;
    settings.save_save_format();
}

// With null settings or empty dataset information, meta keeps its default; the history is set
// either way.
vx::netcdf::Options netcdf_options(const reg* settings, std::string history) {
    vx::netcdf::Options o;
    o.history = std::move(history);
    if (settings && !settings->dataset_info.empty())
        o.meta = vx::core::read_meta_text(settings->dataset_info, "The dataset information");
    return o;
}
