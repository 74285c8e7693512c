// "Process Underway..." on the real main window, offscreen, with scripted dialogs and real files.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <filesystem>

#include "nc_read.h"
#include "plot.h"
#include "number_field.h"
#include "postprocess_frame.h"
#include "products.h"
#include "qc.h"
#include "time_view.h"
#include "data_products.h"
#include "shell_support.h"
#include "synth.h"
#include "process_underway.h"
#include "underway_window.h"

namespace {

// Runs the underway processing from the button to the written NetCDF file. Between them, the tests
// compare that file with the one the command-line program writes from the same inputs, and check
// the plots, the summary and the stored settings that follow. SetUp writes one set of synthetic
// inputs for each test, and fill() puts their paths into the dialog. Answers to the dialog, the
// save prompt and the message box must be queued before click_underway(), since the click is
// handled before that call returns. Inside a dialog answer, fill() comes first so that a test can
// then replace one of its paths.
class UnderwayWindowTest : public ShellTest {
protected:
    // The same four paths go into the dialog and onto the command line, so both ways of processing
    // read identical input.
    vx::synth::UnderwayFiles files;
    void SetUp() override {
        vx::synth::Underway u;
        u.rate_hz = 1.0;
        // The braces fill the struct by position, so the order of the paths has to follow the
        // order of its fields.
        files = {dir.path("flow.txt"), dir.path("valve.csv"), dir.path("ship.nmea"), dir.path("tsg.csv")};
        vx::synth::write_underway(files, vx::synth::hyperspectral_meter(30), u, 11);
    }
    // Sets the four input paths and nothing else. The other fields keep what the dialog opened
    // with, which lets the tests check its starting values.
    void fill(TF_ProcessUnderway& d) {
        d.E_Inputs->setText(QString::fromStdString(files.data));
        d.E_SwitchLog->setText(QString::fromStdString(files.switch_log));
        d.E_Nmea->setText(QString::fromStdString(files.nmea));
        d.E_Tsg->setText(QString::fromStdString(files.tsg));
    }
    void click_underway() { QTest::mouseClick(main->Fr_PostProcess1->B_Underway, Qt::LeftButton); }
};

// Every attribute but the two that say when and by what the file was made.
std::string lasting_attributes(const vxtest::NcRead& nc) {
    // Walks the text line by line and keeps what is not filtered out. It counts on the last line
    // ending in a newline too: that is what brings p to all.size() and ends the loop.
    std::string out, all = nc.all_attributes();
    for (std::size_t p = 0; p < all.size();) {
        std::size_t e = all.find('\n', p);
        const std::string line = all.substr(p, e - p);
        p = e + 1;
        // The colon in the search text ties the match to the start of an attribute's name:
        // ":qc_history=" would be kept, ":history=" is dropped.
        if (line.find(":history=") == std::string::npos && line.find(":date_created=") == std::string::npos) out += line + "\n";
    }
    return out;
}

TEST_F(UnderwayWindowTest, ProcessUnderwayWritesTheFileTheCommandLineWritesAndPlotsIt) {
    start();
    click_tab(1);
    dialogs.answer_exec([&](QDialog& d) {
        auto& dlg = dynamic_cast<TF_ProcessUnderway&>(d);
        fill(dlg);
        QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
    });
    const std::string gui = dir.path("gui.nc"), cli = dir.path("cli.nc");
    dialogs.answer_save(QString::fromStdString(gui));
    click_underway();
    ASSERT_TRUE(std::filesystem::exists(gui));

    // The flush time, bin length and scattering method are spelled out here, while the dialog is
    // left with its own. The files can agree only if the dialog opens with settings that give the
    // same result. The single quotes keep a path with spaces in one piece for the shell.
    const std::string cmd = std::string("'") + VELTRAX_CLI + "' underway '" + files.data + "' --switch-log '" +
                            files.switch_log + "' --nmea '" + files.nmea + "' --tsg '" + files.tsg +
                            "' --flush 120 --bin 60 --scat proportional -o '" + cli + "' >/dev/null 2>&1";
    // A status of 0 means the program ran and reported success, so the file opened next is a
    // finished one.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const vxtest::NcRead a(gui), b(cli);
    for (const char* var : {"time", "lat", "lon", "ap", "cp", "ap_sd", "cp_sd", "chl_lh", "temperature", "salinity",
                            "time_filtered", "ag", "cg", "wavelength_a", "wavelength_c"}) {
        const auto x = a.doubles(var), y = b.doubles(var);
        // Stops the test on a difference in length, since the loop below indexes both arrays by
        // the size of the first.
        ASSERT_EQ(x.size(), y.size()) << var;
        // The values must be equal to the last bit. NaN never equals itself, so a missing value is
        // accepted only where both files have it missing.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))) << var << " " << i;
    }
    EXPECT_EQ(a.ints("count"), b.ints("count"));
    EXPECT_EQ(lasting_attributes(a), lasting_attributes(b));
    // The history was left out of the comparison above, so its wording is checked here. Cutting
    // after the first space removes the leading part, which changes from run to run.
    EXPECT_EQ(a.text(nullptr, "history").substr(a.text(nullptr, "history").find(' ') + 1), "Process Underway");

    // The window shows the filtered periods and the bins.
    auto* w = main->findChild<TF_Underway*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(w->Filtered->channel_count(), 4);
    // One point for each filtered period in the file, just as the particulate plot has one for
    // each time bin.
    EXPECT_EQ(w->Filtered->point_count(0), static_cast<int>(a.dim("time_filtered")));
    ASSERT_EQ(w->Particulate->channel_count(), 3);
    EXPECT_EQ(w->Particulate->point_count(0), static_cast<int>(a.dim("time")));
    // "Plot:" shows a product of the bins in place of ap and cp, as the file holds it.
    for (const auto& [item, var] : {std::pair{1, "chl_lh"}, std::pair{2, "gamma"}, std::pair{3, "poc"}}) {
        SCOPED_TRACE(var);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand to make the window redraw.
        w->PD_Product->setCurrentIndex(item);
        Q_EMIT w->PD_Product->activated(item);
        ASSERT_EQ(w->Particulate->channel_count(), 1);
        const auto values = a.doubles(var);
        ASSERT_EQ(w->Particulate->point_count(0), static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto p = w->Particulate->sample_point(0, static_cast<int>(i));
            ASSERT_TRUE(p.has_value());
            // The plot has to keep a missing value in its place as NaN; leaving it out would shift
            // the later points against the bins of the file.
            EXPECT_TRUE(p->second == values[i] || (std::isnan(p->second) && std::isnan(values[i]))) << i;
        }
    }
    // Going back to the first item must bring back all three series, not add to or keep the single
    // product.
    w->PD_Product->setCurrentIndex(0);
    Q_EMIT w->PD_Product->activated(0);
    EXPECT_EQ(w->Particulate->channel_count(), 3);
    EXPECT_TRUE(w->L_Summary->text().contains(QStringLiteral("wrong or missing checksum")));
}

TEST_F(UnderwayWindowTest, RefusedFieldsAndFailuresSayWhyAndWriteNothing) {
    start();
    click_tab(1);
    // One way to make the processing fail: set spoils a dialog that is otherwise filled in
    // properly, says is a part of the expected message, and asks_for_file tells whether the save
    // prompt comes before the failure.
    struct Case {
        std::function<void(TF_ProcessUnderway&)> set;
        const char* says;
        bool asks_for_file;
    };
    // A well-formed log whose times are not those of the flow data. The fields pass, so this case
    // fails only in the processing itself, after the output file has been asked for.
    const std::string other_day = dir.write("other.csv", "UTC,state\n2026-06-01T00:00:00Z,filtered\n2026-06-01T00:10:00Z,total\n");
    const Case cases[] = {
        {[](TF_ProcessUnderway& d) { d.E_Flush->setText("long"); }, "The flush time must be a number", false},
        {[](TF_ProcessUnderway& d) { d.E_StartTime->setText("yesterday"); }, "ISO 8601", false},
        {[](TF_ProcessUnderway& d) { d.E_SwitchLog->clear(); }, "Give the switch log", false},
        {[&](TF_ProcessUnderway& d) { d.E_SwitchLog->setText(QString::fromStdString(other_day)); }, "No filtered period was found", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        dialogs.answer_exec([&](QDialog& d) {
            auto& dlg = dynamic_cast<TF_ProcessUnderway&>(d);
            fill(dlg);
            // Sets the two fields that fill() leaves alone, so that bad text from an earlier case
            // cannot decide the outcome of this one.
            dlg.E_Flush->setText("120");
            dlg.E_StartTime->clear();
            c.set(dlg);
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        // The first three cases are refused before a file name is asked for, so a save answer is
        // queued for the last one only.
        if (c.asks_for_file) dialogs.answer_save(QString::fromStdString(dir.path("out.nc")));
        dialogs.answer_message(QMessageBox::Ok);
        click_underway();
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().caption, "Error Processing Underway");
        EXPECT_TRUE(dialogs.messages().back().text.contains(QString::fromLatin1(c.says))) << dialogs.messages().back().text.toStdString();
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.nc")));
        // Neither the finished file nor a partly written one may stay behind after a failure.
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.nc.part")));
    }
    // Cancelled, the dialog asks for nothing more.
    dialogs.answer_exec(QDialog::Rejected);
    // Counted before the click, so that exactly one more means the dialog itself and no save
    // prompt or message after it.
    const std::size_t shown = dialogs.shown().size();
    click_underway();
    EXPECT_EQ(dialogs.shown().size(), shown + 1);
}

// "POC slope" on the post-processing tab: typed in, kept in the settings, used by the time view's
// poc and by Process Underway, whose own field starts from it and gives it back.
TEST_F(UnderwayWindowTest, ThePocSlopeIsKeptInTheSettingsAndUsedByTheViewsAndTheUnderwayFile) {
    start();
    click_tab(1);
    TFr_PostProcess& pp = *main->Fr_PostProcess1;
    // With nothing stored in the settings, the field starts with 381.
    EXPECT_EQ(pp.E_PocSlope->text(), QStringLiteral("381"));
    dialogs.answer_open(QString::fromStdString(files.data));
    QTest::mouseClick(pp.B_OpenVXH, Qt::LeftButton);
    ASSERT_TRUE(main->work.holds_data());
    auto* time = main->findChild<TFr_Time*>(QStringLiteral("BuiltinGraph2"));
    ASSERT_NE(time, nullptr);
    choose_item(time->PD_Product, 3);
    // Reads back the values of the product channel as plotted. Points without a value are skipped,
    // so the size check below also shows that every sample was drawn.
    auto drawn = [&] {
        std::vector<double> v;
        Plot& plot = *time->iXYPlot1;
        for (int n = 0; n < plot.point_count(WavelengthFrame::product_channel); ++n)
            if (const auto p = plot.sample_point(WavelengthFrame::product_channel, n)) v.push_back(p->second);
        return v;
    };
    // Works out the expected values from the loaded data with the core function, without going
    // through the window. Taking front() relies on poc being the only product switched on in the
    // choice.
    auto poc_with = [&](double slope) {
        vx::core::ProductChoice choice;
        choice.poc = true;
        choice.poc_options.slope = slope;
        return vx::core::products_of(*main->data, choice).values.front();
    };
    ASSERT_EQ(drawn().size(), main->data->samples.size());
    EXPECT_EQ(drawn(), poc_with(381));
    // Selecting everything first makes the typed keys replace the old text. No Return is sent, so
    // the edit stays open until the caller finishes it.
    auto type = [&](const char* text) {
        pp.E_PocSlope->selectAll();
        QTest::keyClicks(pp.E_PocSlope, QString::fromLatin1(text));
    };
    type("500");
    // Return finishes the edit; the views and the settings are expected to follow at once.
    QTest::keyClick(pp.E_PocSlope, Qt::Key_Return);
    EXPECT_EQ(drawn(), poc_with(500));
    EXPECT_EQ(store->value(QStringLiteral("poc_slope")).toString(), QStringLiteral("500"));
    // A text that is no slope is marked, and the slope the field was left with stays in use and
    // stored; not one passed on the way ("4" on the way to "450").
    type("450");
    type("abc");
    EXPECT_FALSE(NumberField::of(pp.E_PocSlope)->acceptable());
    EXPECT_EQ(drawn(), poc_with(500));
    EXPECT_EQ(store->value(QStringLiteral("poc_slope")).toString(), QStringLiteral("500"));

    dialogs.answer_exec([&](QDialog& d) {
        auto& dlg = dynamic_cast<TF_ProcessUnderway&>(d);
        // The tab's field still reads "abc" here, so the dialog must take the slope in use and not
        // the text on the tab.
        EXPECT_EQ(dlg.E_PocSlope->text(), QStringLiteral("500"));
        fill(dlg);
        dlg.E_PocSlope->setText(QStringLiteral("450"));
        QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
    });
    const std::string gui = dir.path("gui.nc");
    dialogs.answer_save(QString::fromStdString(gui));
    click_underway();
    ASSERT_TRUE(std::filesystem::exists(gui));
    const vxtest::NcRead nc(gui);
    const std::vector<double> poc = nc.doubles("poc"), cp = nc.doubles("cp"), wl = nc.doubles("wavelength_c");
    // cp is stored bin after bin with all wavelengths of a bin together. With 4 wavelengths and
    // ref = 1, the value for bin 2 is at 2 * 4 + 1 = 9.
    const std::size_t ref = nearest_index(660.0, wl);
    ASSERT_FALSE(poc.empty());
    // Allows for rounding in the last digits, as the product may be formed in another order. A NaN
    // would fail here, so each bin needs a real cp at the reference wavelength.
    for (std::size_t b = 0; b < poc.size(); ++b) EXPECT_DOUBLE_EQ(poc[b], 450.0 * cp[b * wl.size() + ref]) << b;
    EXPECT_NE(nc.text(nullptr, "poc_method").find("450"), std::string::npos);
    // The tab shows what the dialog was given, the views use it and the settings keep it.
    EXPECT_EQ(pp.E_PocSlope->text(), QStringLiteral("450"));
    // The mark left by "abc" has to go once the dialog hands back a valid slope.
    EXPECT_TRUE(NumberField::of(pp.E_PocSlope)->acceptable());
    EXPECT_EQ(drawn(), poc_with(450));
    EXPECT_EQ(store->value(QStringLiteral("poc_slope")).toString(), QStringLiteral("450"));
    auto* w = main->findChild<TF_Underway*>();
    ASSERT_NE(w, nullptr);
    w->close();
}

// A slope in the settings is the one the tab starts with.
TEST_F(UnderwayWindowTest, TheTabStartsWithTheStoredPocSlope) {
    start("poc_slope=612.5\n");
    EXPECT_EQ(main->Fr_PostProcess1->E_PocSlope->text(), QStringLiteral("612.5"));
    // 612.5 has an exact binary form, so the parsed number can be compared without a tolerance.
    EXPECT_EQ(NumberField::value_of(main->Fr_PostProcess1->E_PocSlope), 612.5);
}

// With "Quality flags" checked, Process Underway writes the bins' flags as veltrax-cli underway
// --qc does, with the thresholds file of the tab; a bad file is named and nothing is written.
TEST_F(UnderwayWindowTest, QualityFlagsCheckedWriteTheBinsFlagsAsTheCommandLineDoes) {
    start();
    click_tab(1);
    TFr_PostProcess& pp = *main->Fr_PostProcess1;
    const std::string thresholds = dir.write("qc.cfg", "bin_share = 0.01\nspike_suspect = 0.03\n");
    pp.E_QcConfig->setText(QString::fromStdString(thresholds));
    // setText() does not emit editingFinished(), so the signal is sent by hand, as if the user had
    // left the field.
    Q_EMIT pp.E_QcConfig->editingFinished();
    QTest::mouseClick(pp.CB_QC, Qt::LeftButton);
    ASSERT_TRUE(pp.CB_QC->isChecked());
    // The dialog filled in with the "Flagged samples:" item given; a file to save to, or a refusal.
    auto process = [&](int drop, const std::optional<std::string>& out) {
        dialogs.answer_exec([&, drop](QDialog& d) {
            auto& dlg = dynamic_cast<TF_ProcessUnderway&>(d);
            fill(dlg);
            // Chosen anew on each run, so an item picked in an earlier run does not carry over.
            choose_item(dlg.PD_QcDrop, drop);
            QTest::mouseClick(dlg.B_OK, Qt::LeftButton);
        });
        // Without a path the run is expected to be refused, so a message box is answered instead
        // of a save prompt.
        if (out) dialogs.answer_save(QString::fromStdString(*out));
        else dialogs.answer_message(QMessageBox::Ok);
        click_underway();
    };
    // Flush time, bin length and scattering method are not given here, so the program's own
    // defaults have to match those of the dialog. Returns the status of the shell, 0 on success.
    auto command_line = [&](const std::string& extra, const std::string& out) {
        const std::string cmd = std::string("'") + VELTRAX_CLI + "' underway '" + files.data + "' --switch-log '" +
                                files.switch_log + "' --nmea '" + files.nmea + "' --tsg '" + files.tsg +
                                "' --qc --qc-config '" + thresholds + "' " + extra + " -o '" + out + "' >/dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    const std::string gui = dir.path("gui.nc"), cli = dir.path("cli.nc");
    process(0, gui);
    ASSERT_TRUE(std::filesystem::exists(gui));
    ASSERT_EQ(command_line("", cli), 0);
    const vxtest::NcRead a(gui), b(cli);
    // The names of the separate tests come from the core's own list, so a test added there is
    // compared without a change here.
    std::vector<std::string> vars = {"qc_flag", "qc_suspect_samples", "qc_fail_samples"};
    for (std::size_t t = 0; t < vx::core::qc_test_count; ++t)
        vars.push_back("qc_" + std::string(vx::core::qc_test_name(static_cast<vx::core::QcTest>(t))));
    for (const std::string& v : vars) EXPECT_EQ(a.ints(v.c_str()), b.ints(v.c_str())) << v;
    // The strict share flags the bins that hold a bubble.
    const std::vector<int> flag = a.ints("qc_flag");
    // Makes sure something was flagged: two files without a single flag would agree as well. Flags
    // 3 and 4 are the suspect and failed ones drawn below.
    EXPECT_GT(std::count_if(flag.begin(), flag.end(), [](int f) { return f >= 3; }), 0);
    EXPECT_EQ(a.text(nullptr, "qc_config"), thresholds);
    // The window draws the flagged bins over the first series in the flags' colours, and counts them.
    auto* w = main->findChild<TF_Underway*>();
    ASSERT_NE(w, nullptr);
    const std::vector<double> ap = a.doubles("ap"), wl_a = a.doubles("wavelength_a");
    // The column of ap that the first series is expected to show.
    const std::size_t k440 = nearest_index(440.0, wl_a);
    for (const int product : {0, 3}) {
        SCOPED_TRACE(product);
        choose_item(w->PD_Product, product);
        Plot& plot = *w->Particulate;
        // The flag series follow the ordinary ones. Item 0 has three of those, so the flags are
        // channels 3 and 4; item 3 has one, so they are channels 1 and 2.
        const int first = product ? 1 : 3;
        ASSERT_EQ(plot.channel_count(), first + 2);
        const std::vector<double> poc = a.doubles("poc");
        for (const auto& [ch, value] : {std::pair{first, 3}, std::pair{first + 1, 4}}) {
            std::vector<std::pair<double, double>> expected, drawn;
            // Each expected point takes its time from the same bin of the first series and its
            // value from the file, so a marker must lie exactly on the curve it belongs to.
            for (std::size_t bin = 0; bin < flag.size(); ++bin)
                if (flag[bin] == value)
                    expected.push_back({plot.sample_point(0, static_cast<int>(bin))->first,
                                        product ? poc[bin] : ap[bin * wl_a.size() + k440]});
            for (int n = 0; n < plot.point_count(ch); ++n) drawn.push_back(*plot.sample_point(ch, n));
            EXPECT_EQ(drawn, expected) << value;
        }
        EXPECT_EQ(plot.channel_title(first), "suspect bins");
        EXPECT_EQ(plot.channel_title(first + 1), "failed bins");
    }
    // The summary and the channel count at the end of the test are checked with the first item
    // showing.
    choose_item(w->PD_Product, 0);
    const auto bins_of = [&](int v) { return std::count(flag.begin(), flag.end(), v); };
    EXPECT_TRUE(w->L_Summary->text().contains(
        QStringLiteral("Quality flags: %1 bins suspect, %2 failed.").arg(bins_of(3)).arg(bins_of(4))))
        << w->L_Summary->text().toStdString();

    // Told to, the bins leave out the failed samples, as --qc-drop 4 does, and the status bar says how many.
    const std::string dropped = dir.path("dropped.nc"), cli_dropped = dir.path("cli_dropped.nc");
    process(1, dropped);
    ASSERT_TRUE(std::filesystem::exists(dropped));
    ASSERT_EQ(command_line("--qc-drop 4", cli_dropped), 0);
    const vxtest::NcRead c(dropped), e(cli_dropped);
    EXPECT_EQ(c.ints("count"), e.ints("count"));
    // A failed sample that was left out must not be counted in its bin either.
    for (int n : c.ints("qc_fail_samples")) EXPECT_EQ(n, 0);
    const std::vector<int> all = a.ints("count"), kept = c.ints("count");
    // The total has to fall, which shows that samples really were left out and the option was not
    // just recorded.
    EXPECT_LT(std::accumulate(kept.begin(), kept.end(), 0), std::accumulate(all.begin(), all.end(), 0));
    EXPECT_EQ(c.text(nullptr, "qc_left_out"), e.text(nullptr, "qc_left_out"));
    EXPECT_TRUE(main->statusBar()->currentMessage().contains(QStringLiteral("flagged samples left out")))
        << main->statusBar()->currentMessage().toStdString();

    // Same path, new content: the field on the tab is untouched, so the error appears only if the
    // thresholds are read again for this run.
    dir.write("qc.cfg", "bin_shares = 0.01\n");
    process(0, std::nullopt);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().caption, "Error Processing Underway");
    EXPECT_TRUE(dialogs.messages().back().text.contains(QStringLiteral("qc.cfg, line 1: unknown setting 'bin_shares'")))
        << dialogs.messages().back().text.toStdString();

    // Unchecked, the file has no flags, and nothing can be left out for them.
    QTest::mouseClick(pp.CB_QC, Qt::LeftButton);
    // Asking to leave out flagged samples while no flags are made is refused with a message, not
    // ignored.
    process(2, std::nullopt);
    EXPECT_TRUE(dialogs.messages().back().text.contains(QStringLiteral("only with \"Quality flags\" checked")))
        << dialogs.messages().back().text.toStdString();
    process(0, dir.path("plain.nc"));
    EXPECT_FALSE(vxtest::NcRead(dir.path("plain.nc")).has("qc_flag"));
    // w is still the window found after the first run, so a later run has to redraw it in place:
    // the five channels with flags go back to three.
    EXPECT_EQ(w->Particulate->channel_count(), 3);
    EXPECT_FALSE(w->L_Summary->text().contains(QStringLiteral("Quality flags")));
    w->close();
}

}  // namespace
