/*
 * Keeps the one program-wide Dialogs pointer, reduces a save dialog's answer to its path, and
 * rewrites bar-separated filters into the form Qt's file dialogs read.
 */
#include "dialogs.h"

#include <QStringList>

namespace {

Dialogs* g_default = nullptr;

}  // namespace

Dialogs* default_dialogs() { return g_default; }
void set_default_dialogs(Dialogs* dialogs) { g_default = dialogs; }

std::optional<QString> Dialogs::save_file(const QString& title, const QString& filter, const QString& proposed) {
    const std::optional<SaveChoice> choice = choose_save(title, filter, proposed);
    if (!choice) return std::nullopt;
    return choice->path;
}

QString qt_filter(const QString& pipe_filter) {
    const QStringList parts = pipe_filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are read in pairs, so a description left without a pattern is dropped, and a text with
    // no bar gives an empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // The description often repeats its patterns in brackets; Qt would read those too.
        if (const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        QString patterns = parts[i + 1].trimmed();
        // Qt separates patterns with spaces: "*.dat;*.txt" becomes "*.dat *.txt".
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}
