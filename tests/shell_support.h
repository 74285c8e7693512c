#pragma once
// The whole application as the program builds it, with settings in a fresh file and every
// dialog answered from a script; the main window is shown and activated.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSettings>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <cstdint>
#include <memory>
#include <string>

#include "composition_root.h"
#include "event_wait.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "vxh_data.h"

// As a user's choice of an item does.
inline void choose_item(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

class ShellTest : public ::testing::Test {
protected:
    vxtest::TempDir dir;
    QStringList failures;
    ScriptedDialogs dialogs{[this](const QString& text) { failures << text; }};
    std::unique_ptr<QSettings> store;
    std::unique_ptr<Veltrax> app;
    TF_Main* main = nullptr;

    // settings: lines of the settings file.
    void start(const std::string& settings = "", StartOptions options = {}) {
        store = std::make_unique<QSettings>(QString::fromStdString(dir.write("v.ini", "[General]\n" + settings)),
                                            QSettings::IniFormat);
        set_default_dialogs(&dialogs);
        // Every redraw at once, each a second after the last, as a user's changes come: a test
        // checks what a change drew right after it. The coalescing has a test of its own.
        if (!options.redraw_clock) options.redraw_clock = [t = std::int64_t(0)]() mutable { return t += 1000; };
        app = build_application(dialogs, store.get(), options);
        main = app->F_Main.get();
        main->acquisition->recovery_folder = dir.path("recovery");
        bool activated = false;
        QObject::connect(main, &TF_Main::firstActivation, main, [&activated] { activated = true; });
        main->show();
        QApplication::setActiveWindow(main);
        // The window's own first activation, on the activation event or the deferred call its
        // showing queues: a bounded number of passes of the event loop, no wall-clock wait.
        ASSERT_TRUE(process_events_until([&] { return activated; }));
        ASSERT_TRUE(main->activated());
    }

    void TearDown() override {
        app.reset();
        dialogs.verify();
        set_default_dialogs(nullptr);
        EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    }

    // The hyperspectral example cast, in a new data set that replaces the window's, as a
    // loaded file leaves it.
    void load_cast() {
        auto cast = std::make_unique<VXH_Data>();
        cast->load(VELTRAX_SOURCE_DIR "/examples/cast1.txt", false);
        main->work.replace_data(std::move(cast));
    }

    void click_tab(int index) {
        QTabBar* bar = main->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(main->PageControl1->currentIndex(), index);
    }

    static void choose(QComboBox* box, int index) { choose_item(box, index); }
};
