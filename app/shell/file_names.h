#pragma once
// The local clock time in proposed file names: year, month, day, hour, minute and second, as
// the clock shows them ("20261213225301").

#include <QDateTime>
#include <QString>

QString clock_stamp(const QDateTime& when = QDateTime::currentDateTime());

// A path without its last four characters (a dot and a three-letter extension); a shorter path
// stays whole.
QString without_extension(const QString& path);
