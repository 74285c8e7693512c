#pragma once
// A host for views under test: scripted dialogs, its own "Make Water Cal" dialog, the
// post-processing panel's scattering choice, the current reader and the picks it was handed.

#include <gtest/gtest.h>

#include <QStringList>

#include <tuple>
#include <vector>

#include "scripted_dialogs.h"
#include "make_water_dialog.h"
#include "view_host.h"

class TestViewHost : public ViewHost {
public:
    TestViewHost() : dialogs([this](const QString& text) { failures << text; }), water(&dialogs) {}
    ~TestViewHost() override {
        dialogs.verify();
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    }

    QStringList failures;
    ScriptedDialogs dialogs;
    TF_MakeWater water;
    bool has_water_dialog = true;
    int scattering_index = 1;
    QString scattering_wavelength = QStringLiteral("715");
    const parent_reader* reader = nullptr;
    std::vector<std::tuple<bool, int>> line_picks;
    std::vector<std::tuple<bool, int, int>> range_picks;
    QStringList saved;  // the confirmations of the saves, in order

    void ShowSelectedLine(bool flag, int index) override { line_picks.emplace_back(flag, index); }
    void ShowSelectedRange(bool flag, int first, int last) override { range_picks.emplace_back(flag, first, last); }
    Dialogs& view_dialogs() override { return dialogs; }
    TF_MakeWater* make_water_dialog() override { return has_water_dialog ? &water : nullptr; }
    int post_scattering_index() const override { return scattering_index; }
    QString post_scattering_wavelength() const override { return scattering_wavelength; }
    const parent_reader* current_reader() const override { return reader; }
    // Where the selected-data saves report, as the window's status bar does.
    void report_saved(const QString& text) { saved << text; }
};
