#pragma once
// The file names the program proposes: the clock stamp they carry, a path without its
// extension, and the names of a meter's files.

#include <QDateTime>
#include <QString>

#include "meter_model.h"

// The local clock time in proposed file names: year, month, day, hour, minute and second, as
// the clock shows them ("20261213225301").
QString clock_stamp(const QDateTime& when = QDateTime::currentDateTime());

// A path without its last four characters (a dot and a three-letter extension); a shorter path
// stays whole.
QString without_extension(const QString& path);

namespace vx::app {

enum class MeterNameForm {
    // "vxh_291_20261213225301.dat": acquisition output, raw data saved, recovered data.
    raw_data,
    // "vxh291_20261213225301.bin": the schedule's pairs of files; the serial number has at least
    // three digits.
    scheduled,
};

// Every name proposed for a meter's files: "vx", the model's letter (h, n, or x for data of
// neither model), the serial number and the clock stamp, then the extension ("dat", "bin").
QString meter_file_name(vx::core::MeterModel model, long serial_number, const QDateTime& when,
                        const QString& extension, MeterNameForm form = MeterNameForm::raw_data);

}  // namespace vx::app
