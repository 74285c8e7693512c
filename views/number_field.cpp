/*
 * Checks numbers typed into line edits and keeps a usable value at hand while the text is bad. A
 * change of text runs check, which parses the text, holds it against the rule's range, and then
 * either takes the value into use or falls back to the kept one and marks the edit. Two values
 * carry this: value_ follows good text at once, while kept_ moves on when the edit is left or the
 * program sets the text. The functions at the end attach fields with fixed ranges, and
 * NumberField::of finds such a field again from its edit.
 */
#include "number_field.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "numfmt.h"

namespace {

const char* const kMarked = "QLineEdit { background-color: #ffe4e4; border: 1px solid #c00000; }";

}  // namespace

NumberField::NumberField(QLineEdit* edit, const Rule& rule, double initial)
    : QObject(edit), edit_(edit), rule_(rule), value_(initial), kept_(initial) {
    // The lookup in of searches by this name; without it no edit would seem to have a field.
    setObjectName(QStringLiteral("NumberField"));
    // Text already in the edit wins over initial, but only inside the range: a temperature edit
    // holding "60" starts from initial instead.
    if (const auto v = parse(edit->text(), rule.whole, rule.grouped); v && *v >= rule.min && *v <= rule.max)
        value_ = kept_ = *v;
    // The signals of this first check come before a caller can connect; read acceptable() or
    // value() for the state at the start.
    check();
    connect(edit, &QLineEdit::textChanged, this, &NumberField::check);
    // While the text is refused current_ is empty, so leaving the edit then does not disturb
    // kept_.
    connect(edit, &QLineEdit::editingFinished, this, [this] {
        if (current_) kept_ = *current_;
    });
}

NumberField* NumberField::of(const QLineEdit* edit) {
    return edit ? edit->findChild<NumberField*>(QStringLiteral("NumberField"), Qt::FindDirectChildrenOnly) : nullptr;
}

// With a field, refused text gives the last good value; without one, it gives 0.
double NumberField::value_of(const QLineEdit* edit) {
    if (const NumberField* f = of(edit)) return f->value();
    return edit ? parse(edit->text()).value_or(0.0) : 0.0;
}

namespace {

// "-3,500", "12,345,678.5": commas between groups of three digits, the first of one to three.
bool grouped_in_threes(const std::string& s) {
    std::size_t i = s.empty() || s.front() != '-' ? 0 : 1;
    const std::size_t first = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // "1234,567" has four digits in front and "12" has no comma, so neither counts as grouped.
    if (i == first || i - first > 3 || i == s.size() || s[i] != ',') return false;
    while (i < s.size() && s[i] == ',') {
        std::size_t k = i + 1;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        // "3,50" stops here, so its comma stays a decimal comma and parse reads 3.5.
        if (k - i - 1 != 3) return false;
        i = k;
    }
    if (i == s.size()) return true;
    if (s[i] != '.') return false;
    for (++i; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

std::optional<double> NumberField::parse(const QString& text, bool whole, bool grouped) {
    std::string s = text.trimmed().toStdString();
    // std::from_chars accepts a minus but no leading plus.
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    if (s.empty()) return std::nullopt;
    // Must come before commas turn into points: grouped "3,500" becomes 3500 here, and ungrouped
    // it reads as 3.5.
    if (grouped && grouped_in_threes(s)) s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    std::size_t separators = 0;
    for (char& ch : s) {
        if (ch == ',') ch = '.';
        if (ch == '.') ++separators;
    }
    // Ungrouped "1,234.5" holds two separators and is refused rather than guessed at.
    if (separators > 1) return std::nullopt;
    if (whole) {
        // A lone "-" has no digits left and is refused; so are "12." and "1e3", which are numbers
        // but not digits only.
        const std::size_t digits_from = s.front() == '-' ? 1 : 0;
        if (digits_from == s.size() || s.find_first_not_of("0123456789", digits_from) != std::string::npos)
            return std::nullopt;
    }
    double v = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, v);
    // Text left over, as in "12abc", is refused, and so are "inf" and "nan", which std::from_chars
    // itself would read.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

QString NumberField::format(double v) { return QString::fromStdString(vx::fmt_g(v, 15)); }

// min must not exceed max, since check clamps the kept value between them.
void NumberField::set_range(double min, double max) {
    if (min == rule_.min && max == rule_.max) return;
    rule_.min = min;
    rule_.max = max;
    check();
}

void NumberField::set_rule(const Rule& rule) {
    rule_ = rule;
    check();
}

// Goes through the edit's textChanged into check, so a value outside the range is refused just
// like a typed one.
void NumberField::set_value(double v) { edit_->setText(format(v)); }

QString NumberField::range_text() const {
    if (!rule_.range_text.isEmpty()) return rule_.range_text;
    QString text = format(rule_.min) + QStringLiteral(" to ") + format(rule_.max);
    if (!rule_.unit.isEmpty()) text += QLatin1Char(' ') + rule_.unit;
    return text;
}

QString NumberField::wanted() const {
    return QStringLiteral("Type a %1 from %2").arg(rule_.what, range_text()) +
           (rule_.whole ? QStringLiteral(".") : QStringLiteral("; a decimal comma or point."));
}

// Leaves current_ and problem_ matching the text, with at most one signal sent. With 35 kept in a
// salinity field, typing "4" puts 4 in use, and "46" then brings 35 back.
void NumberField::check() {
    const QString text = edit_->text().trimmed();
    const QString wanted = this->wanted();
    current_.reset();
    problem_.clear();
    // A blank that is allowed sends no signal and leaves value_ as it was; acceptable() is still
    // false.
    if (text.isEmpty() && rule_.empty_unmarked) {
        edit_->setProperty("invalid", false);
        edit_->setStyleSheet(QString());
        edit_->setToolTip(wanted);
        return;
    }
    const std::optional<double> v = parse(text, rule_.whole, rule_.grouped);
    if (!v)
        problem_ = text.isEmpty() ? QStringLiteral("No %1 given.").arg(rule_.what)
                 : rule_.whole    ? QStringLiteral("\"%1\" is not a whole number.").arg(text)
                                  : QStringLiteral("\"%1\" is not a number.").arg(text);
    else if (*v < rule_.min || *v > rule_.max)
        problem_ = QStringLiteral("%1 is outside %2.").arg(text, range_text());

    if (problem_.isEmpty()) {
        current_ = *v;
        value_ = *v;
        // The program's own text is kept at once; the user's when the edit is left.
        if (!edit_->isModified()) kept_ = *v;
        edit_->setProperty("invalid", false);
        edit_->setStyleSheet(QString());
        edit_->setToolTip(wanted);
        Q_EMIT accepted(*v);
        return;
    }
    // A value kept from before a change of range must lie in the new one.
    value_ = kept_ = std::clamp(kept_, rule_.min, rule_.max);
    QString kept;
    // A field that may be blank does not name the fallback in its hint, though value_ holds it.
    if (!rule_.empty_unmarked) {
        kept = QLatin1Char(' ') + format(value_);
        if (!rule_.unit.isEmpty()) kept += QLatin1Char(' ') + rule_.unit;
        kept += QStringLiteral(" stays in use.");
    }
    const QString hint = problem_ + kept + QLatin1Char(' ') + wanted;
    edit_->setProperty("invalid", true);
    edit_->setStyleSheet(QString::fromLatin1(kMarked));
    edit_->setToolTip(hint);
    Q_EMIT refused(hint);
}

QString refused_field_text(const QWidget& within) {
    // isVisibleTo asks about the field relative to `within`, so the answer holds even when that
    // window is not on screen, and a field on a hidden part does not block the save.
    for (const QLineEdit* edit : within.findChildren<QLineEdit*>()) {
        const NumberField* f = NumberField::of(edit);
        if (!f || f->acceptable() || !edit->isVisibleTo(&within)) continue;
        return QStringLiteral("Nothing was saved: the %1 field is marked. %2 %3")
            .arg(f->what(), f->problem(), f->wanted());
    }
    return {};
}

NumberField* temperature_field(QLineEdit* edit, bool empty_unmarked) {
    NumberField::Rule rule{QStringLiteral("temperature"), QStringLiteral("°C"), -5, 45};
    rule.empty_unmarked = empty_unmarked;
    return new NumberField(edit, rule);
}

NumberField* salinity_field(QLineEdit* edit) {
    return new NumberField(edit, {QStringLiteral("salinity"), QStringLiteral("psu"), 0, 45});
}

NumberField* reference_field(QLineEdit* edit) {
    return new NumberField(edit, {QStringLiteral("reference wavelength"), QStringLiteral("nm"), 1, 100000}, 715);
}

NumberField* fraction_field(QLineEdit* edit) {
    return new NumberField(edit, {QStringLiteral("scattering fraction"), QStringLiteral("%"), 5, 30}, 14);
}

NumberField* poc_slope_field(QLineEdit* edit) {
    return new NumberField(edit, {QStringLiteral("POC slope"), QStringLiteral("mg m-3 per m-1"), 1, 100000}, 381);
}

// characters must be at least 1, as the first is overwritten by the sign. Six give "-00.00".
void show_characters(QLineEdit* edit, int characters) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    // A typical value: a sign, digits and a decimal point.
    QString sample(characters, QLatin1Char('0'));
    sample[0] = QLatin1Char('-');
    // With three or fewer the point would land on the sign or before the text.
    if (characters > 3) sample[characters - 3] = QLatin1Char('.');
    const int text = edit->fontMetrics().horizontalAdvance(sample);
    const QSize size =
        edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text + 8, edit->sizeHint().height()), edit);
    edit->setMinimumWidth(size.width());
}

// The returned fields need no keeping: each belongs to its edit and is deleted with it.
void check_correction_edits(QLineEdit* temperature, QLineEdit* salinity, QLineEdit* reference) {
    temperature_field(temperature);
    salinity_field(salinity);
    reference_field(reference);
    show_characters(temperature, 6);
    show_characters(salinity, 6);
    show_characters(reference, 7);
}
