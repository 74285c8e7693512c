#include "number_field.h"

#include <QLineEdit>

#include <charconv>
#include <cmath>
#include <string>

#include "numfmt.h"

namespace {

const char* const kMarked = "QLineEdit { background-color: #ffe4e4; border: 1px solid #c00000; }";

}  // namespace

NumberField::NumberField(QLineEdit* edit, const Spec& spec, double initial)
    : QObject(edit), edit_(edit), spec_(spec), value_(initial) {
    setObjectName(QStringLiteral("NumberField"));
    if (const auto v = parse(edit->text(), spec.whole); v && *v >= spec.min && *v <= spec.max) value_ = *v;
    check();
    connect(edit, &QLineEdit::textChanged, this, &NumberField::check);
}

NumberField* NumberField::of(const QLineEdit* edit) {
    return edit ? edit->findChild<NumberField*>(QStringLiteral("NumberField"), Qt::FindDirectChildrenOnly) : nullptr;
}

double NumberField::value_of(const QLineEdit* edit) {
    if (const NumberField* f = of(edit)) return f->value();
    return edit ? parse(edit->text()).value_or(0.0) : 0.0;
}

std::optional<double> NumberField::parse(const QString& text, bool whole) {
    std::string s = text.trimmed().toStdString();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    std::size_t separators = 0;
    for (char& ch : s) {
        if (ch == ',') ch = '.';
        if (ch == '.') ++separators;
    }
    if (separators > 1) return std::nullopt;
    if (whole) {
        const std::size_t digits_from = s.front() == '-' ? 1 : 0;
        if (digits_from == s.size() || s.find_first_not_of("0123456789", digits_from) != std::string::npos)
            return std::nullopt;
    }
    double v = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString NumberField::format(double v) { return QString::fromStdString(vx::fmt_g(v, 15)); }

void NumberField::set_range(double min, double max) {
    spec_.min = min;
    spec_.max = max;
    check();
}

void NumberField::set_value(double v) { edit_->setText(format(v)); }

QString NumberField::range_text() const {
    QString text = format(spec_.min) + QStringLiteral(" to ") + format(spec_.max);
    if (!spec_.unit.isEmpty()) text += QLatin1Char(' ') + spec_.unit;
    return text;
}

void NumberField::check() {
    const QString text = edit_->text().trimmed();
    const QString wanted = QStringLiteral("Type a %1 from %2").arg(spec_.what, range_text()) +
                           (spec_.whole ? QStringLiteral(".") : QStringLiteral("; a decimal comma or point."));
    current_.reset();
    problem_.clear();
    if (text.isEmpty() && spec_.empty_unmarked) {
        edit_->setProperty("invalid", false);
        edit_->setStyleSheet(QString());
        edit_->setToolTip(wanted);
        return;
    }
    const std::optional<double> v = parse(text, spec_.whole);
    if (!v)
        problem_ = text.isEmpty() ? QStringLiteral("No %1 given.").arg(spec_.what)
                 : spec_.whole    ? QStringLiteral("\"%1\" is not a whole number.").arg(text)
                                  : QStringLiteral("\"%1\" is not a number.").arg(text);
    else if (*v < spec_.min || *v > spec_.max)
        problem_ = QStringLiteral("%1 is outside %2.").arg(text, range_text());

    if (problem_.isEmpty()) {
        current_ = *v;
        value_ = *v;
        edit_->setProperty("invalid", false);
        edit_->setStyleSheet(QString());
        edit_->setToolTip(wanted);
        Q_EMIT accepted(*v);
        return;
    }
    QString kept;
    if (!spec_.empty_unmarked) {
        kept = QLatin1Char(' ') + format(value_);
        if (!spec_.unit.isEmpty()) kept += QLatin1Char(' ') + spec_.unit;
        kept += QStringLiteral(" stays in use.");
    }
    const QString hint = problem_ + kept + QLatin1Char(' ') + wanted;
    edit_->setProperty("invalid", true);
    edit_->setStyleSheet(QString::fromLatin1(kMarked));
    edit_->setToolTip(hint);
    Q_EMIT refused(hint);
}
