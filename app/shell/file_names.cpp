#include "file_names.h"

#include <cstdint>

QString clock_stamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyyMMddHHmmss")); }

QString without_extension(const QString& path) { return path.size() < 4 ? path : path.left(path.size() - 4); }

namespace vx::app {

QString meter_file_name(vx::core::MeterModel model, long serial_number, const QDateTime& when,
                        const QString& extension, MeterNameForm form) {
    // Serial numbers are unsigned on the meter; a negative one read from a damaged file wraps as
    // it always has rather than giving a name with a minus sign.
    const QString serial = QString::number(static_cast<std::uint32_t>(serial_number));
    const QString stem = QStringLiteral("vx") + QChar::fromLatin1(vx::core::model_letter(model));
    const QString middle = form == MeterNameForm::scheduled ? serial.rightJustified(3, u'0')
                                                             : u'_' + serial;
    return stem + middle + u'_' + clock_stamp(when) + u'.' + extension;
}

}  // namespace vx::app
