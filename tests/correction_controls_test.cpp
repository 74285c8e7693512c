/*
 * Drives the temperature, salinity, scattering and water correction controls with simulated clicks
 * and key presses, then checks which settings end up in the data set's corrections. The
 * table-driven tests start the main window, load a cast, show a tab and act on its widgets; what
 * they compare is `main->data->corrections`, the edits' text and the marks on refused text. The
 * later tests do without the main window and wire the workspace, the correction rows, a panel and
 * the controllers by hand, so the rows' fields and signals take the place of the widgets. In both
 * kinds the tab said to be shown decides whose settings are read, so it has to be set before the
 * values are checked.
 */
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>

#include <functional>
#include <optional>

#include "correction_choices.h"
#include "correction_controls.h"
#include "scattering_controller.h"
#include "scattering_window.h"
#include "numfmt.h"
#include "plot.h"
#include "plot_windows.h"
#include "postprocess_frame.h"
#include "realtime_frame.h"
#include "shell_support.h"
#include "spectral_view.h"
#include "view_test_host.h"
#include "workspace.h"

namespace {

using vx::core::EnvSource;
using vx::core::ScatMethod;

// Clearing first makes the keys replace the old text instead of adding to it. The edit then passes
// through each prefix: "12,5" is seen as empty, "1", "12", "12," and "12,5", so a handler that
// runs on text changes meets those half-typed states too.
void type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The corrections a case expects after its actions. The constants are compared even when the
// source is the CTD, so a case that picks the CTD still has to say which constant is kept behind
// it.
struct Expected {
    bool apply_temp, apply_saln, apply_scat, apply_water;
    double const_temp, const_saln;
    ScatMethod scat_method;
    EnvSource temp_source, saln_source;
};

// `ctd_merged` is put into the data before the tab is clicked and `act` runs after that, so the
// actions see the CTD state the case asks for. `name` becomes part of the test's name, where
// GoogleTest accepts only letters, digits and underscores, with no duplicates.
struct MappingCase {
    const char* name;
    int tab;
    bool ctd_merged;
    std::function<void(TF_Main&)> act;
    Expected expected;
};

// Sends mouse events to the middle of the button, as a user would on the tab shown. The cases call
// the button's own `click()` for controls of the tab that is not shown, since that needs no mouse
// position.
void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

// Where a case types no usable constant it expects 21.0 and 34.0, the values in use from the
// start; likewise baseline is the method when none is chosen.
const MappingCase kMappingCases[] = {
    {"acquisition_all_on_proportional", TF_Main::tab_acquisition, false,
     [](TF_Main& m) {
         TFr_RealTime* f = m.Fr_RealTime1;
         // The apply boxes start unchecked, so one click each turns them on; boxes a case leaves
         // alone are expected to read false.
         click(f->CB_Temp), click(f->CB_Saln), click(f->CB_ScatCorr);
         choose_item(f->PD_ScatType, 0);
         type(f->E_Temp, "12,5");  // a decimal comma, in every locale
         // The prefixes "35", "35.5" and "35.5e0" are numbers in themselves, yet 34.0 is expected:
         // a value passed through while typing must not outlive the refusal of the final text.
         type(f->E_Saln, "35.5e0x");  // no number: the salinity the edit held stays
     },
     {true, true, true, false, 12.5, 34.0,
      ScatMethod::proportional, EnvSource::constant, EnvSource::constant}},
    {"acquisition_baseline_and_text_that_is_no_number", TF_Main::tab_acquisition, true,
     [](TF_Main& m) {
         TFr_RealTime* f = m.Fr_RealTime1;
         click(f->CB_ScatCorr);
         type(f->E_Temp, "warm");  // no number: the last good temperature stays
         // The method box lists proportional, baseline and fraction as items 0, 1 and 2; the three
         // cases that choose an item pin that order.
         choose_item(f->PD_ScatType, 1);
         m.Fr_PostProcess1->CB_Temp->click();  // the other tab's controls are not read
     },
     {false, false, true, false, 21.0, 34.0,
      ScatMethod::baseline, EnvSource::constant, EnvSource::constant}},
    {"post_ctd_choice_without_ctd_falls_back_to_constant", TF_Main::tab_post_processing, false,
     [](TF_Main& m) {
         TFr_PostProcess* f = m.Fr_PostProcess1;
         click(f->CB_Temp);
         // Item 0 of a source box is the constant and item 1 the CTD. With nothing merged this
         // choice has to come back as the constant.
         choose_item(f->PD_Temp, 1);
         choose_item(f->PD_ScatType, 2);
         f->CB_Water->click();
     },
     {true, false, false, true, 21.0, 34.0,
      ScatMethod::fraction, EnvSource::constant, EnvSource::constant}},
    {"post_ctd_sources_once_merged", TF_Main::tab_post_processing, true,
     [](TF_Main& m) {
         TFr_PostProcess* f = m.Fr_PostProcess1;
         // Only salinity is switched on, but both sources are expected to be the CTD: a source is
         // read whether or not its correction is applied.
         click(f->CB_Saln);
         choose_item(f->PD_Temp, 1);
         choose_item(f->PD_Saln, 1);
         // Turns on temperature in the acquisition tab while post-processing is shown;
         // `apply_temp` must remain false.
         m.Fr_RealTime1->CB_Temp->click();
     },
     // The post-processing tab starts with the acquisition tab's method, baseline.
     {false, true, false, false, 21.0, 34.0,
      ScatMethod::baseline, EnvSource::ctd, EnvSource::ctd}},
    {"post_source_boxes_take_no_typed_text", TF_Main::tab_post_processing, true,
     [](TF_Main& m) {
         TFr_PostProcess* f = m.Fr_PostProcess1;
         choose_item(f->PD_Temp, 1);
         choose_item(f->PD_Saln, 1);
         // Keys typed into a box choose nothing new: it still shows, and the data set still
         // uses, the CTD.
         QTest::keyClicks(f->PD_Temp, "21.5");
         QTest::keyClicks(f->PD_Saln, "sea water");
         // `setText` emits `textChanged` but not `textEdited`, so this change comes from code and
         // not from keys. The case expects 30.0 to arrive as the constant although the CTD is the
         // salinity source.
         f->E_Saln->setText("30");
         EXPECT_EQ(f->PD_Temp->currentIndex(), 1);
         EXPECT_EQ(f->PD_Saln->currentIndex(), 1);
     },
     {false, false, false, false, 21.0, 30.0,
      ScatMethod::baseline, EnvSource::ctd, EnvSource::ctd}},
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of a
// dump of its bytes. The attribute avoids an unused-function warning, as nothing here calls it by
// name.
[[maybe_unused]] void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

// `WithParamInterface` adds only `GetParam()`. `TestWithParam` would bring in a second test base
// class next to the one `ShellTest` already has.
class CorrectionMapping : public ShellTest, public ::testing::WithParamInterface<MappingCase> {};

// Nothing here asks for the settings to be applied: the data is read straight after the actions,
// so the controls have to pass their changes on by themselves.
TEST_P(CorrectionMapping, ControlsOfTheTabShownReachTheDataSet) {
    const MappingCase& c = GetParam();
    start();
    load_cast();
    main->data->ctd_merged = c.ctd_merged;
    click_tab(c.tab);
    c.act(*main);

    const VXH_Data& d = *main->data;
    const Expected& e = c.expected;
    EXPECT_EQ(d.corrections.apply_temp, e.apply_temp);
    EXPECT_EQ(d.corrections.apply_saln, e.apply_saln);
    EXPECT_EQ(d.corrections.apply_scat, e.apply_scat);
    EXPECT_EQ(d.corrections.apply_water, e.apply_water);
    EXPECT_DOUBLE_EQ(d.corrections.const_temp, e.const_temp);
    EXPECT_DOUBLE_EQ(d.corrections.const_saln, e.const_saln);
    EXPECT_EQ(d.corrections.scat_method, e.scat_method);
    EXPECT_EQ(d.corrections.temp_source, e.temp_source);
    EXPECT_EQ(d.corrections.saln_source, e.saln_source);
    // The reference edit shows the chosen a wavelength, the one nearest 715.
    ASSERT_LT(static_cast<std::size_t>(d.corrections.scat_ref_idx_a), d.a_wavelengths.size());
    // The assertion before this guards the index. A negative index turns into a huge `size_t` and
    // fails there, as does 999999, the index held while no data is loaded.
    const double ref = d.a_wavelengths[static_cast<std::size_t>(d.corrections.scat_ref_idx_a)];
    EXPECT_LT(std::abs(ref - 715.0), 5.0);
    QLineEdit* wl = c.tab == TF_Main::tab_acquisition ? static_cast<QLineEdit*>(main->Fr_RealTime1->E_ScatWL)
                                                       : main->Fr_PostProcess1->E_ScatWL;
    // Compared as text, so the edit must use the same 15-digit formatting; a value rounded for
    // display would fail here.
    EXPECT_EQ(wl->text().toStdString(), vx::fmt_g(ref, 15));
}

// `ValuesIn` copies the table, and the lambda turns the case's name into the test's suffix, so a
// failing case can be run alone by name.
INSTANTIATE_TEST_SUITE_P(Cases, CorrectionMapping, ::testing::ValuesIn(kMappingCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Uses `isHidden()`, which tells whether the edit itself was hidden, whatever the state of its
// parents. The temperature box goes to the CTD and back with data merged; the salinity box then
// tries the CTD without it and must spring back to item 0 with its edit showing.
TEST_F(ShellTest, SourceBoxesShowTheConstantEditExactlyWhenItIsUsed) {
    start();
    load_cast();
    click_tab(TF_Main::tab_post_processing);
    TFr_PostProcess* f = main->Fr_PostProcess1;
    main->data->ctd_merged = true;
    choose(f->PD_Temp, 1);
    EXPECT_TRUE(f->E_Temp->isHidden());
    choose(f->PD_Temp, 0);
    EXPECT_FALSE(f->E_Temp->isHidden());
    // Changing the flag sends no signal, so the next choice in the box is what has to look at it
    // afresh.
    main->data->ctd_merged = false;
    choose(f->PD_Saln, 1);
    EXPECT_EQ(f->PD_Saln->currentIndex(), 0);
    EXPECT_FALSE(f->E_Saln->isHidden());
}

// The start and the result are functions of the number of wavelengths, because that is known only
// once the cast is loaded.
struct StepCase {
    const char* name;
    int tab;
    std::function<std::size_t(std::size_t count)> start;  // index typed and entered
    UpDown::Button button;
    std::function<std::size_t(std::size_t count)> expected;
};

// Up raises the index and down lowers it, with no wrapping at the ends. With 5 wavelengths,
// `last_down_moves` starts at 4 and expects 3, while `last_up_stays` starts at 4 and expects 4.
const StepCase kStepCases[] = {
    {"first_down_stays", TF_Main::tab_post_processing, [](std::size_t) { return std::size_t{0}; },
     UpDown::Button::down, [](std::size_t) { return std::size_t{0}; }},
    {"last_up_stays", TF_Main::tab_post_processing, [](std::size_t n) { return n - 1; }, UpDown::Button::up,
     [](std::size_t n) { return n - 1; }},
    {"first_up_moves", TF_Main::tab_acquisition, [](std::size_t) { return std::size_t{0}; }, UpDown::Button::up,
     [](std::size_t) { return std::size_t{1}; }},
    {"last_down_moves", TF_Main::tab_acquisition, [](std::size_t n) { return n - 1; }, UpDown::Button::down,
     [](std::size_t n) { return n - 2; }},
    {"acquisition_last_up_stays", TF_Main::tab_acquisition, [](std::size_t n) { return n - 1; },
     UpDown::Button::up, [](std::size_t n) { return n - 1; }},
};

[[maybe_unused]] void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class ReferenceStepping : public ShellTest, public ::testing::WithParamInterface<StepCase> {};

// Typing and Return set the starting index, one arrow click moves it, and both the stored index
// and the edit's text must agree on the result.
TEST_P(ReferenceStepping, ArrowsStepThroughTheAWavelengthsAndStopAtTheEnds) {
    const StepCase& c = GetParam();
    start();
    load_cast();
    click_tab(c.tab);
    const bool acq = c.tab == TF_Main::tab_acquisition;
    KeyEdit* edit = acq ? main->Fr_RealTime1->E_ScatWL : main->Fr_PostProcess1->E_ScatWL;
    UpDown* arrows = acq ? main->Fr_RealTime1->UpDown1 : main->Fr_PostProcess1->UpDown1;
    const auto& wl = main->data->a_wavelengths;
    // With three or more wavelengths `n - 2` cannot underflow and a single step from one end does
    // not land on the other end.
    ASSERT_GE(wl.size(), 3u);

    // Written with 15 digits so that the nearest wavelength is the intended one itself; the
    // assertion after Return confirms the start before the arrow is tried.
    type(edit, QString::fromStdString(vx::fmt_g(wl[c.start(wl.size())], 15)));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(main->data->corrections.scat_ref_idx_a, static_cast<int>(c.start(wl.size())));

    QTest::mouseClick(c.button == UpDown::Button::up ? arrows->up_button() : arrows->down_button(), Qt::LeftButton);
    const std::size_t want = c.expected(wl.size());
    EXPECT_EQ(main->data->corrections.scat_ref_idx_a, static_cast<int>(want));
    EXPECT_EQ(edit->text().toStdString(), vx::fmt_g(wl[want], 15));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceStepping, ::testing::ValuesIn(kStepCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Runs the same edit first without and then with data. The steps share the typed "700", so their
// order matters.
TEST_F(ShellTest, EnterTakesTheNearestAWavelengthAndNothingActsWithoutData) {
    start();
    KeyEdit* edit = main->Fr_RealTime1->E_ScatWL;
    type(edit, "700");
    QTest::keyClick(edit, Qt::Key_Return);  // no data yet: nothing happens
    QTest::mouseClick(main->Fr_RealTime1->UpDown1->up_button(), Qt::LeftButton);
    EXPECT_EQ(edit->text(), "700");
    // 999999 is the index held before any data has been loaded; it lies outside any plausible
    // wavelength list and must not be used as a subscript.
    EXPECT_EQ(main->data->corrections.scat_ref_idx_a, 999999);

    load_cast();
    const auto& wl = main->data->a_wavelengths;
    // The text is not typed again, so this also needs the "700" to have survived loading the cast.
    QTest::keyClick(edit, Qt::Key_Return);
    const auto idx = static_cast<std::size_t>(main->data->corrections.scat_ref_idx_a);
    ASSERT_LT(idx, wl.size());
    // Compares the choice with every wavelength instead of repeating the search. Two equally near
    // wavelengths would both pass.
    for (double w : wl) EXPECT_LE(std::abs(wl[idx] - 700.0), std::abs(w - 700.0));
    EXPECT_EQ(edit->text().toStdString(), vx::fmt_g(wl[idx], 15));
}

namespace {

// For refused text `expected` is the value in use before typing, and `marked` says that the edit
// must be flagged.
struct TypedCase {
    const char* name;
    int tab;
    bool temperature;  // else salinity
    const char* text;
    double expected;  // what the data set uses afterwards
    bool marked;
};

// Refused are text that is no number, an empty edit and numbers out of range: -4.5 is taken as a
// temperature but -6 is not. Typing "46" passes through "4" and "1e6" through "1", yet 34.0 and
// 21.0 are expected, so such a prefix must not be kept as the last good value.
const TypedCase kTypedCases[] = {
    {"acquisition_temperature_letters", TF_Main::tab_acquisition, true, "abc", 21.0, true},
    {"acquisition_temperature_comma", TF_Main::tab_acquisition, true, "12,5", 12.5, false},
    {"acquisition_temperature_far_too_warm", TF_Main::tab_acquisition, true, "1e6", 21.0, true},
    {"acquisition_salinity_below_zero", TF_Main::tab_acquisition, false, "-1", 34.0, true},
    {"post_temperature_point", TF_Main::tab_post_processing, true, "-4.5", -4.5, false},
    {"post_temperature_below_range", TF_Main::tab_post_processing, true, "-6", 21.0, true},
    {"post_salinity_comma", TF_Main::tab_post_processing, false, "35,25", 35.25, false},
    {"post_salinity_above_range", TF_Main::tab_post_processing, false, "46", 34.0, true},
    {"post_salinity_emptied", TF_Main::tab_post_processing, false, "", 34.0, true},
};

[[maybe_unused]] void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

class TypedConstants : public ShellTest, public ::testing::WithParamInterface<TypedCase> {};

// Checks three things apart: the value in use, the mark on the edit, and the text, which must be
// left as typed even when refused.
TEST_P(TypedConstants, RefusedTextIsMarkedAndTheLastGoodValueStaysInUse) {
    const TypedCase& c = GetParam();
    start();
    load_cast();
    click_tab(c.tab);
    const bool acq = c.tab == TF_Main::tab_acquisition;
    QLineEdit* edit = c.temperature ? (acq ? main->Fr_RealTime1->E_Temp : main->Fr_PostProcess1->E_Temp)
                                    : (acq ? main->Fr_RealTime1->E_Saln : main->Fr_PostProcess1->E_Saln);
    type(edit, QString::fromLatin1(c.text));
    const VXH_Data& d = *main->data;
    EXPECT_DOUBLE_EQ(c.temperature ? d.corrections.const_temp : d.corrections.const_saln, c.expected);
    // An edit that never had this property gives an invalid variant, which reads as false, so
    // accepted text needs no property at all.
    EXPECT_EQ(edit->property("invalid").toBool(), c.marked);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.text));  // what was typed stays to be mended
    if (c.marked) {
        EXPECT_TRUE(edit->toolTip().contains("stays in use")) << edit->toolTip().toStdString();
        // The tooltip and the status bar must carry the same message, so wording changed in one
        // place has to change in the other.
        EXPECT_EQ(main->statusBar()->currentMessage(), edit->toolTip());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedConstants, ::testing::ValuesIn(kTypedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The correction controls need no main window nor panels: the data set, the rows' view model
// and a panel that says which tab is shown are enough, and the Options item, checked or not,
// asks for the water row.
TEST(CorrectionControlsAlone, ReadTheTabThePanelSaysIsShown) {
    vx::app::Workspace work;
    {
        auto cast = std::make_unique<VXH_Data>();
        // The path is joined from adjacent string literals, so `VELTRAX_SOURCE_DIR` must be
        // defined as a quoted string.
        cast->load(VELTRAX_SOURCE_DIR "/examples/cast1.txt", false);
        work.replace_data(std::move(cast));
    }
    // The objects are destroyed in reverse order of declaration, so the workspace, host, rows and
    // panel outlive the controllers built from them. Keep that order when adding one.
    TestViewHost host;
    QWidget owner;
    PlotWindows plots(owner, host, work);
    // The panel's choice of tab is what the test says; its notes go nowhere.
    vx::app::PostProcessPanel panel;
    vx::app::CorrectionRows rows;
    CorrectionChoices choices(work, host.dialogs, rows, panel);
    CorrectionControls controls(work, host.dialogs, rows, choices, panel);
    controls.connect_controls();
    choices.connect_controls();

    // The two rows differ in each value checked later, so reading the wrong row cannot pass by
    // chance. The fields are set without `row_changed`; it is `read_corrections()` that has to
    // fetch them.
    rows.acquisition.apply_temp = true;
    rows.acquisition.const_temp = 12;
    rows.acquisition.scat_method = vx::core::ScatMethod::proportional;
    rows.post_processing.apply_temp = false;
    rows.post_processing.const_temp = 3;
    rows.post_processing.scat_method = vx::core::ScatMethod::baseline;
    struct Case {
        bool post_shown;
        bool apply_temp;
        double const_temp;
        vx::core::ScatMethod method;
    };
    for (const Case c : {Case{false, true, 12.0, vx::core::ScatMethod::proportional},
                         Case{true, false, 3.0, vx::core::ScatMethod::baseline}}) {
        SCOPED_TRACE(c.post_shown ? "post processing" : "acquisition");
        // Set before the read, since this flag alone decides which row is taken: false gives 12.0
        // and proportional, true gives 3.0 and baseline.
        panel.choices.post_processing_shown = c.post_shown;
        ASSERT_TRUE(controls.read_corrections());
        EXPECT_EQ(work.data->corrections.apply_temp, c.apply_temp);
        EXPECT_DOUBLE_EQ(work.data->corrections.const_temp, c.const_temp);
        EXPECT_EQ(work.data->corrections.scat_method, c.method);
    }

    // An optional tells "no signal came" from "the signal said false"; it is emptied before each
    // click so that the first answer cannot pass for the second.
    std::optional<bool> water_shown;
    QObject::connect(&rows, &vx::app::CorrectionRows::waterRowShown, &rows, [&](bool shown) { water_shown = shown; });
    for (const bool water : {true, false}) {
        water_shown.reset();
        controls.M_WaterCorrectionsClick(water);
        EXPECT_EQ(water_shown, std::optional<bool>(water));
    }
}

// The scattering window's controller with the rows alone, no main window: a method chosen in
// the window is shown in the post-processing row and applied to the data; what the row holds
// is shown in both sections; the skip-negative box reaches the data.
TEST(CorrectionControlsAlone, TheScatteringWindowSetsAndShowsThePostProcessingRow) {
    vx::app::Workspace work;
    {
        auto cast = std::make_unique<VXH_Data>();
        cast->load(VELTRAX_SOURCE_DIR "/examples/cast1.txt", false);
        work.replace_data(std::move(cast));
    }
    TestViewHost host;
    vx::app::PostProcessPanel panel;
    panel.choices.post_processing_shown = true;
    vx::app::CorrectionRows rows;
    // Set before the controller is built, so that the window must pick up the row's present method
    // and not wait for a change.
    rows.post_processing.scat_method = vx::core::ScatMethod::baseline;
    // The method box as the window binds it: it shows what is asked, and the row follows.
    QObject::connect(&rows, &vx::app::CorrectionRows::methodShown, &rows,
                     [&rows](vx::app::CorrectionRows::Tab tab, vx::core::ScatMethod method) {
                         EXPECT_EQ(tab, vx::app::CorrectionRows::Tab::post_processing);
                         rows.row(tab).scat_method = method;
                         // Announced after the method is stored, so that whoever reacts to the
                         // change reads the new method from the row.
                         rows.row_changed(tab);
                     });
    CorrectionChoices choices(work, host.dialogs, rows, panel);
    CorrectionControls controls(work, host.dialogs, rows, choices, panel);
    controls.connect_controls();
    choices.connect_controls();
    TForm1 window;
    ScatteringController scattering(work, host.dialogs, rows, controls, choices, window, nullptr);
    EXPECT_TRUE(window.RB_Baseline->isChecked());

    // The two button names are close but their methods differ: `RB_Proportion` selects fraction,
    // while `RB_Proportional` selects proportional.
    window.RB_Proportion->click();
    EXPECT_EQ(rows.post_processing.scat_method, vx::core::ScatMethod::fraction);
    EXPECT_EQ(work.data->corrections.scat_method, vx::core::ScatMethod::fraction);
    window.RB_Proportional->click();
    EXPECT_EQ(work.data->corrections.scat_method, vx::core::ScatMethod::proportional);

    rows.post_processing.reference_text = QStringLiteral("650");
    rows.post_processing.fraction_text = QStringLiteral("18");
    // Writing the fields tells nobody; this call announces them. One reference text then shows in
    // both `Edit1` and `Edit2`, and the fraction in `Edit3`.
    rows.row_changed(vx::app::CorrectionRows::Tab::post_processing);
    EXPECT_EQ(window.Edit1->text(), "650");
    EXPECT_EQ(window.Edit2->text(), "650");
    EXPECT_EQ(window.Edit3->text(), "18");

    // Only the first box is clicked. The second has to follow it, and the data must hold the same
    // state.
    window.CheckBox1->click();
    EXPECT_TRUE(window.CheckBox2->isChecked());
    EXPECT_TRUE(work.data->corrections.scat_skip_negative);

    // The plot shows the spectrum view's sample and follows the view when it moves to another.
    TFr_Spectral spectral;
    // The view gets a plain pointer; the workspace goes on owning the data.
    spectral.AttachData(work.data.get());
    spectral.SB_Number->setValue(12);
    scattering.follow_spectrum(&spectral);
    window.show();
    window.Button2->click();
    // The colon in the prefix matters: without it "Sample 12" would also match sample 120.
    EXPECT_TRUE(window.iPlot1->title().startsWith("Sample 12:")) << window.iPlot1->title().toStdString();
    // No button is pressed this time, so the plot must follow the view by itself. The box counts
    // from 1 and `current_sample()` from 0, hence 40 against 39.
    spectral.SB_Number->setValue(40);
    EXPECT_EQ(spectral.current_sample(), 39u);
    EXPECT_TRUE(window.iPlot1->title().startsWith("Sample 40:")) << window.iPlot1->title().toStdString();
}

}  // namespace

// Accepts one good wavelength first, so that there is a known index to fall back on, and then
// tries text that must be refused.
TEST_F(ShellTest, AReferenceWavelengthOutsideTheDataIsRefusedAndTheLastOneStays) {
    start();
    load_cast();
    click_tab(TF_Main::tab_post_processing);
    KeyEdit* edit = main->Fr_PostProcess1->E_ScatWL;
    const auto& wl = main->data->a_wavelengths;
    const std::string first = vx::fmt_g(wl.front(), 15), last = vx::fmt_g(wl.back(), 15);
    type(edit, "700");
    QTest::keyClick(edit, Qt::Key_Return);
    const int chosen = main->data->corrections.scat_ref_idx_a;
    const QString shown = edit->text();
    ASSERT_NE(shown, "700");  // the nearest a wavelength
    // Covers no number, too large, a valid number with a decimal comma that is too small, and
    // nothing at all.
    for (const char* typed : {"abc", "1000", "12,5", ""}) {
        SCOPED_TRACE(typed);
        type(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // Applies the settings once more with the bad text still in the edit; that must neither
        // move the index nor tidy the text away.
        main->ApplyCorrectionSettings();
        EXPECT_EQ(main->data->corrections.scat_ref_idx_a, chosen);
        EXPECT_EQ(edit->text(), typed);
        EXPECT_TRUE(edit->property("invalid").toBool());
        // The message names the ends of the loaded data: wavelengths running from 400.5 to 729.1
        // would read "400.5 to 729.1 nm".
        EXPECT_TRUE(edit->toolTip().contains(QString::fromStdString(first + " to " + last + " nm")))
            << edit->toolTip().toStdString();
    }
    // A decimal comma within the data's wavelengths is taken.
    type(edit, "600,2");
    QTest::keyClick(edit, Qt::Key_Return);
    // Accepting a good value has to remove the mark that the refused texts left on the same edit.
    EXPECT_FALSE(edit->property("invalid").toBool());
    const auto idx = static_cast<std::size_t>(main->data->corrections.scat_ref_idx_a);
    for (double w : wl) EXPECT_LE(std::abs(wl[idx] - 600.2), std::abs(w - 600.2));
    EXPECT_EQ(edit->text().toStdString(), vx::fmt_g(wl[idx], 15));
}

TEST_F(ShellTest, TheEditsShowWholeValuesWithTheirUnits) {
    start();
    for (QWidget* frame : {static_cast<QWidget*>(main->Fr_RealTime1), static_cast<QWidget*>(main->Fr_PostProcess1)}) {
        main->PageControl1->setCurrentWidget(frame);
        // A page's layout may settle only when it is shown and its events have run; widths
        // measured earlier could be stale.
        QApplication::processEvents();
        for (const char* name : {"E_Temp", "E_Saln", "E_ScatWL"}) {
            SCOPED_TRACE(name);
            // Looks the edit up by its Qt object name, so that name has to match the member's
            // name.
            auto* edit = frame->findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_NE(edit, nullptr);
            const QString widest = QString::fromLatin1(name) == "E_ScatWL" ? "1234.56" : "-12.34";
            // The text area: the edit less its frame and the text margins.
            EXPECT_GE(edit->width() - 8, edit->fontMetrics().horizontalAdvance(widest));
        }
        QStringList units;
        for (QLabel* l : frame->findChildren<QLabel*>()) units << l->text();
        // Matches a label's whole text, so "nm" needs a label of its own and does not count inside
        // a longer caption.
        EXPECT_TRUE(units.contains("nm"));
    }
    EXPECT_EQ(main->Fr_PostProcess1->PD_ScatType->currentText(), main->Fr_RealTime1->PD_ScatType->currentText());
}

// The rows' source, with no window: a CTD choice without CTD data, "Fitted" and a box with no
// item are the constant, the box is asked back to "Constant" when it showed an item, and the
// constant's edit is asked to show.
TEST(CorrectionRowsAlone, ASourceTheDataCannotGiveIsTheConstantAndTheRowsAreAskedToSaySo) {
    using vx::app::CorrectionRows;
    using vx::core::EnvSource;
    // `chosen` is empty when the box has no item selected. That case has no box to set back but
    // still needs the constant's edit, so the two flags are kept apart.
    struct Case {
        const char* name;
        std::optional<EnvSource> chosen;
        bool ctd_merged;
        EnvSource read;
        bool box_back;       // the box asked to show "Constant"
        bool constant_shown; // the constant's edit asked to show
    };
    const Case cases[] = {
        {"constant", EnvSource::constant, false, EnvSource::constant, false, false},
        {"ctd merged", EnvSource::ctd, true, EnvSource::ctd, false, false},
        {"ctd not loaded", EnvSource::ctd, false, EnvSource::constant, true, true},
        {"fitted", EnvSource::fitted, true, EnvSource::constant, true, true},
        {"no item", std::nullopt, true, EnvSource::constant, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionRows rows;
        rows.post_processing.saln_source = c.chosen;
        std::optional<EnvSource> shown_source;
        // Starts false, so a case expecting false passes both when no signal comes and when the
        // edit is asked to hide.
        bool constant_shown = false;
        // Sender and receiver share a thread, so the lambdas run inside `read_source()` and their
        // results are ready when it returns.
        QObject::connect(&rows, &CorrectionRows::sourceShown, &rows,
                         [&](CorrectionRows::Tab tab, CorrectionRows::Env env, EnvSource s) {
                             EXPECT_EQ(tab, CorrectionRows::Tab::post_processing);
                             EXPECT_EQ(env, CorrectionRows::Env::salinity);
                             shown_source = s;
                         });
        QObject::connect(&rows, &CorrectionRows::constantShown, &rows,
                         [&](CorrectionRows::Tab, CorrectionRows::Env, bool shown) { constant_shown = shown; });
        EXPECT_EQ(rows.read_source(CorrectionRows::Tab::post_processing, CorrectionRows::Env::salinity, c.ctd_merged),
                  c.read);
        EXPECT_EQ(shown_source.has_value(), c.box_back);
        if (c.box_back) {
            EXPECT_EQ(*shown_source, EnvSource::constant);
        }
        EXPECT_EQ(constant_shown, c.constant_shown);
    }
}
