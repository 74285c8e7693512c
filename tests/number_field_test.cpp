/*
 * Checks how text typed into a QLineEdit becomes a number: first parse() and format() on their
 * own, then a NumberField attached to a live edit. The later tests change the edit by setText() or
 * key clicks and read both sides back: value, acceptability and problem from the field, the
 * invalid mark and tool tip from the edit. Their steps depend on order, because the last good
 * value carries over from one step to the next.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <optional>

#include "number_field.h"

namespace {

// No value means that the text must be refused, which differs from reading it as 0.
struct ParseCase {
    const char* text;
    bool whole;
    std::optional<double> value;
};

TEST(NumberField, ReadsADecimalCommaOrPointAndNothingElse) {
    const ParseCase cases[] = {
        {"12,5", false, 12.5},     {"12.5", false, 12.5},   {" 21 ", false, 21.0},  {"-3,25", false, -3.25},
        {"+4", false, 4.0},        {"1e6", false, 1e6},     {",5", false, 0.5},     {"abc", false, std::nullopt},
        {"", false, std::nullopt}, {"12,5,1", false, std::nullopt},                 {"1.234,5", false, std::nullopt},
        {"35.5e0x", false, std::nullopt},                   {"12 C", false, std::nullopt},
        {"inf", false, std::nullopt},                       {"nan", false, std::nullopt},
        {"7", true, 7.0},          {"-5", true, -5.0},      {"3.5", true, std::nullopt},
        {"3,0", true, std::nullopt},                        {"0x10", true, std::nullopt},
        {"-", true, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberField::parse(QString::fromLatin1(c.text), c.whole), c.value);
    }
}

// A field that takes grouped digits reads commas between threes as thousands, any other comma as
// the decimal one; fields that do not take them read every comma as decimal.
TEST(NumberField, GroupedDigitsAreReadOnlyWhereAFieldTakesThem) {
    // 1234,567 has four digits before its comma and ,500 has none, so neither counts as grouped
    // and both columns expect a decimal comma. 12,345,678 read without grouping would hold two
    // decimal commas, so it is refused there.
    const struct {
        const char* text;
        std::optional<double> grouped, plain;
    } cases[] = {
        {"-3,500", -3500.0, -3.5},          {"12,345,678", 12345678.0, std::nullopt},
        {"1,250.5", 1250.5, std::nullopt},   {"-3,5", -3.5, -3.5},
        {"3,50", 3.5, 3.5},                  {"1234,567", 1234.567, 1234.567},
        {"-3,50,0", std::nullopt, std::nullopt}, {",500", 0.5, 0.5},
        {"-700", -700.0, -700.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberField::parse(QString::fromLatin1(c.text), false, true), c.grouped);
        EXPECT_EQ(NumberField::parse(QString::fromLatin1(c.text), false, false), c.plain);
    }
}

TEST(NumberField, ReadsTheSameInAGermanLocale) {
    // The string setlocale() returns may be overwritten by the next call, so it is copied before
    // the locale changes.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // A failed setlocale() leaves the locale as it was, so skipping here has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // German writes a decimal comma, so a conversion that followed the C locale would stop at the
    // point and give 12.
    EXPECT_EQ(NumberField::parse(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(NumberField::parse(QStringLiteral("12,5")), 12.5);
    EXPECT_EQ(NumberField::format(12.5), "12.5");
    std::setlocale(LC_ALL, saved.c_str());
}

NumberField::Rule temperature() { return {QStringLiteral("temperature"), QStringLiteral("°C"), -5, 45}; }

TEST(NumberField, RefusedTextIsMarkedAndTheLastGoodValueStays) {
    QLineEdit edit(QStringLiteral("21"));
    auto* field = new NumberField(&edit, temperature());
    // The spy starts after the constructor, so it counts only what is refused from here on.
    QSignalSpy refused(field, &NumberField::refused);
    EXPECT_EQ(NumberField::of(&edit), field);
    EXPECT_DOUBLE_EQ(field->value(), 21.0);
    EXPECT_FALSE(edit.property("invalid").toBool());

    // Clearing is itself a refusal, counted below. The texts passed while typing, such as 1 and
    // 12, must add none, since the final count is exact.
    edit.clear();
    QTest::keyClicks(&edit, QStringLiteral("12,5"));
    EXPECT_DOUBLE_EQ(field->value(), 12.5);
    EXPECT_TRUE(field->acceptable());
    QTest::keyClick(&edit, Qt::Key_Return);  // left with it: the last good value

    // The message tells the cases apart: text that is no number is quoted, a number out of range
    // is shown bare with the limits and unit, and empty text names the quantity.
    const struct {
        const char* text;
        const char* problem;
    } refusals[] = {{"abc", "\"abc\" is not a number."},
                    {"1e6", "1e6 is outside -5 to 45 °C."},
                    {"-5.5", "-5.5 is outside -5 to 45 °C."},
                    {"", "No temperature given."}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.text);
        edit.setText(QString::fromLatin1(r.text));
        EXPECT_FALSE(field->acceptable());
        // The fallback stays 12.5 through the whole loop; a refused text never replaces it.
        EXPECT_DOUBLE_EQ(field->value(), 12.5);
        EXPECT_DOUBLE_EQ(NumberField::value_of(&edit), 12.5);
        EXPECT_TRUE(edit.property("invalid").toBool());
        EXPECT_FALSE(edit.styleSheet().isEmpty());
        EXPECT_EQ(field->problem(), QString::fromUtf8(r.problem));
        EXPECT_TRUE(edit.toolTip().startsWith(field->problem())) << edit.toolTip().toStdString();
        EXPECT_TRUE(edit.toolTip().contains(QStringLiteral("12.5 °C stays in use.")));
    }
    EXPECT_EQ(refused.count(), 5);  // the four and the clear before typing

    // The ends of the range are in it; a good value clears the mark.
    edit.setText(QStringLiteral("45"));
    EXPECT_DOUBLE_EQ(field->value(), 45.0);
    EXPECT_FALSE(edit.property("invalid").toBool());
    EXPECT_TRUE(edit.styleSheet().isEmpty());
    EXPECT_EQ(edit.toolTip(), QStringLiteral("Type a temperature from -5 to 45 °C; a decimal comma or point."));
}

TEST(NumberField, ANumberPassedOnTheWayIsNotKept) {
    QLineEdit edit(QStringLiteral("34"));
    auto* field = new NumberField(&edit, {QStringLiteral("salinity"), QStringLiteral("psu"), 0, 45});
    // With the old text selected, the first key replaces it; otherwise the 4 would be added to 34.
    edit.selectAll();
    QTest::keyClicks(&edit, QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(field->value(), 4.0);  // in use while typed
    QTest::keyClicks(&edit, QStringLiteral("6"));
    // 46 is above 45, so the field falls back to 34, the value before typing began, and not to the
    // 4 it passed through.
    EXPECT_DOUBLE_EQ(field->value(), 34.0);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(field->value(), 34.0);
    EXPECT_TRUE(edit.toolTip().contains(QStringLiteral("34 psu stays in use")));
}

TEST(NumberField, ANewRangeChecksTheTextAgain) {
    QLineEdit edit(QStringLiteral("715"));
    auto* field = new NumberField(&edit, {QStringLiteral("reference wavelength"), QStringLiteral("nm"), 0, 1e6}, 715);
    // 715 lies above the new upper end, so the text is marked and the value is brought down to
    // 700.2.
    field->set_range(400.4, 700.2);
    EXPECT_TRUE(edit.property("invalid").toBool());
    EXPECT_DOUBLE_EQ(field->value(), 700.2);  // the value in use lies in the range

    // The text is still 715 and fits the wider range, so the mark goes without any typing.
    field->set_range(400.4, 730.1);
    EXPECT_FALSE(edit.property("invalid").toBool());
    field->set_value(400.4);
    EXPECT_EQ(edit.text(), "400.4");
}

TEST(NumberField, WholeNumbersAndBlankDialogFields) {
    QLineEdit port(QStringLiteral("300"));
    // 300 is outside 0 to 255, so the last argument, 1, supplies the value.
    auto* whole = new NumberField(&port, {QStringLiteral("port number"), {}, 0, 255, true}, 1);
    EXPECT_DOUBLE_EQ(whole->value(), 1.0);  // the text was no good value: the initial one
    EXPECT_TRUE(port.property("invalid").toBool());
    port.setText(QStringLiteral("2.5"));
    EXPECT_EQ(whole->problem(), "\"2.5\" is not a whole number.");
    port.setText(QStringLiteral("0"));
    EXPECT_EQ(whole->current(), 0.0);

    QLineEdit blank;
    NumberField::Rule rule = temperature();
    // An empty field is still not acceptable with this set; only the mark is held back. Other bad
    // text is marked as usual.
    rule.empty_unmarked = true;
    auto* field = new NumberField(&blank, rule);
    EXPECT_FALSE(field->acceptable());
    EXPECT_FALSE(blank.property("invalid").toBool());
    blank.setText(QStringLiteral("warm"));
    EXPECT_TRUE(blank.property("invalid").toBool());
    // No initial value was given and none has been accepted yet, so the tip has nothing to say
    // stays in use.
    EXPECT_FALSE(blank.toolTip().contains(QStringLiteral("stays in use")));
    blank.setText(QStringLiteral("18,5"));
    EXPECT_EQ(field->current(), 18.5);
}

}  // namespace
