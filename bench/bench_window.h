#pragma once
// The real main window of the window benchmarks: built as the program builds it, offscreen,
// with scripted dialogs, its settings and recovery captures in a folder of its own (removed at
// the end), on the post-processing tab.

#include <QSettings>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "composition_root.h"
#include "scripted_dialogs.h"

class BenchWindow {
public:
    explicit BenchWindow(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() / name),
          dialogs([](const QString& what) { std::fprintf(stderr, "dialog: %s\n", qPrintable(what)); }) {
        std::filesystem::create_directories(dir_);
        set_default_dialogs(&dialogs);
        store_ = std::make_unique<QSettings>(QString::fromStdString((dir_ / "settings.ini").string()),
                                             QSettings::IniFormat);
        // Every redraw at once: the benchmarks time a redraw's work, which the 25-a-second
        // limit would otherwise hold back to the next interval.
        StartOptions options;
        options.redraw_clock = [t = std::int64_t(0)]() mutable { return t += 1000; };
        app_ = build_application(dialogs, store_.get(), options);
        main().acquisition->recovery_folder = (dir_ / "recovery").string();
        main().resize(1280, 900);
        main().show();
        main().FormActivate();
        main().PageControl1->setCurrentIndex(TF_Main::tab_post_processing);
    }
    ~BenchWindow() {
        set_default_dialogs(nullptr);
        app_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BenchWindow(const BenchWindow&) = delete;
    BenchWindow& operator=(const BenchWindow&) = delete;

    TF_Main& main() { return *app_->F_Main; }

private:
    std::filesystem::path dir_;

public:
    ScriptedDialogs dialogs;

private:
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<Veltrax> app_;
};
