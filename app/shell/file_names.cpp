#include "file_names.h"

QString clock_stamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyyMMddHHmmss")); }

QString without_extension(const QString& path) { return path.size() < 4 ? path : path.left(path.size() - 4); }
