#pragma once
// The two formats processed data are saved in, text and NetCDF: the save dialog offers the one
// last used first, and the name it proposes carries that format's extension.

#include <QString>

class reg;

// "Processed Text (*.dat);;NetCDF (*.nc);;All Files (*.*)", the remembered format first.
QString processed_save_filter(const reg& settings);
// ".dat" or ".nc", for the remembered format.
QString processed_extension(const reg& settings);
// The format is told by the name: ".nc" (in any case) is NetCDF, anything else text.
bool is_netcdf_name(const QString& path);
// Keeps the format of the chosen path as the one to offer first.
void remember_save_format(reg& settings, const QString& path);

// The file dialogs' filter for any file, in the pipe form qt_filter takes.
inline constexpr const char* all_files_filter = "All Files (*.*)|*.*";
