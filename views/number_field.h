#pragma once
// A number typed into an edit, checked as it is typed: a decimal comma reads as a point, text
// that is not a number or lies outside the field's range is refused, and the field is marked
// (red, with a hint in its tooltip) while the last good value stays in use. One field attaches
// to any QLineEdit, whose text the user and the program go on setting as before.

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class QLineEdit;
class QWidget;

class NumberField : public QObject {
    Q_OBJECT
public:
    struct Rule {
        Rule(QString what_, QString unit_, double min_, double max_, bool whole_ = false)
            : what(std::move(what_)), unit(std::move(unit_)), min(min_), max(max_), whole(whole_) {}

        QString what;         // "temperature", as the hint names the value
        QString unit;         // "°C"; empty for a bare number
        double min = 0;       // inclusive
        double max = 0;       // inclusive
        bool whole = false;   // whole numbers only
        // Digits may be grouped by commas in threes ("-3,500" is -3500); a comma elsewhere is a
        // decimal comma, as in every field.
        bool grouped = false;
        // An empty edit means "not given yet" (a dialog's blank field): not marked, no value.
        bool empty_unmarked = false;
        // How the hint names the range, when "min to max unit" would not read well.
        QString range_text;
    };

    // The edit owns the field. Its text at this moment, when good, is the first good value;
    // otherwise `initial` is.
    NumberField(QLineEdit* edit, const Rule& rule, double initial = 0);

    // The field attached to the edit, or null.
    static NumberField* of(const QLineEdit* edit);
    // The field's last good value; an edit without a field is read as a number as well as it
    // can be (0 when it holds none).
    static double value_of(const QLineEdit* edit);

    // The value of the text as it stands, when it is a number in range.
    std::optional<double> current() const { return current_; }
    // The value in use: the text's while it is good. While it is refused, the last good value
    // the edit was left with (or the program put in it), not one passed on the way: typing
    // "46" into a salinity does not leave 4 in use.
    double value() const { return value_; }
    bool acceptable() const { return current_.has_value(); }
    // What is wrong with the text as it stands; empty when nothing is.
    QString problem() const { return problem_; }
    // What the field takes: "Type a temperature from -5 to 45 °C; a decimal comma or point."
    QString wanted() const;
    // "temperature": the value as the hints name it.
    const QString& what() const { return rule_.what; }

    // A new range (say, the wavelengths of newly loaded data); the text is checked again.
    void set_range(double min, double max);
    // A new range, unit and wording; the text is checked again.
    void set_rule(const Rule& rule);
    double minimum() const { return rule_.min; }
    double maximum() const { return rule_.max; }
    // Shows the value in the edit, in the program's own number format.
    void set_value(double v);

    // Reads text as a number in any locale: white space around it, one decimal comma or point,
    // an exponent; nullopt for anything else (also infinities and NaN). With whole, digits only.
    static std::optional<double> parse(const QString& text, bool whole = false, bool grouped = false);
    // The program's own form of a number: "21", "12.5", "400.1".
    static QString format(double v);

Q_SIGNALS:
    // The text became a good value.
    void accepted(double value);
    // The text was refused; hint says why and what stays in use.
    void refused(const QString& hint);

private:
    void check();
    QString range_text() const;

    QLineEdit* edit_;
    Rule rule_;
    double value_;
    double kept_;  // the last good value the edit was left with
    std::optional<double> current_;
    QString problem_;
};

// Why a save must not go ahead with what `within` shows: the first field there that a user
// could see and that refuses its text, in the words of a message; empty when there is none. A
// marked field's last good value is not what the user reads, so nothing is saved with it.
QString refused_field_text(const QWidget& within);

// The ranges every panel and dialog checks alike. The reference wavelength starts with a wide
// range; the correction controls narrow it to the a wavelengths of the data.
NumberField* temperature_field(QLineEdit* edit, bool empty_unmarked = false);  // -5 to 45 °C
NumberField* salinity_field(QLineEdit* edit);                                   // 0 to 45 psu
NumberField* reference_field(QLineEdit* edit);                                  // nm
NumberField* fraction_field(QLineEdit* edit);                                   // 5 to 30 % of b
NumberField* poc_slope_field(QLineEdit* edit);                                  // 1 to 100000 mg m-3 per m-1

// Wide enough to show this many characters of the edit's font, frame and margins included.
void show_characters(QLineEdit* edit, int characters);

// The correction edits of either panel: checked, and wide enough for a whole value.
void check_correction_edits(QLineEdit* temperature, QLineEdit* salinity, QLineEdit* reference);
