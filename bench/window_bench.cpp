// A correction setting changed with a 200,000-sample cast loaded: the main window redraws every
// open view (the two built-in ones, the selected-data view, and a time, a depth and a spectrum
// window), offscreen, drawing included. Also a step of the built-in views' bars.
//
// Usage: window_bench DATA.txt CTD.csv   (bench/run_process_bench.sh makes both in build/bench-data)

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_window.h"
#include "plot.h"
#include "postprocess_frame.h"
#include "spectral_view.h"
#include "time_view.h"
#include "vxh_data.h"

namespace {

// The CPU time of the process (all threads), ms: on a shared machine it varies less than the
// wall time.
double cpu_now_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The median CPU time of the last median_ms.
double last_cpu_ms = 0;

// plot: the one plot the action changes; null for all of them.
template <class Act>
double median_ms(int runs, Plot* plot, Act act) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpu_now_ms();
        act(i);
        QCoreApplication::processEvents();
        // The plots draw on a short timer; draw now so the time counts it.
        if (plot) plot->replot();
        else
            for (QWidget* w : QApplication::allWidgets())
                if (auto* p = qobject_cast<Plot*>(w); p && p->isVisible()) p->replot();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(cpu_now_ms() - c0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    last_cpu_ms = cpu[cpu.size() / 2];
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_bench DATA.txt CTD.csv\n");
        return 2;
    }
    BenchWindow window("veltrax-window-bench");
    TF_Main& main = window.main();
    ScriptedDialogs& dialogs = window.dialogs;

    const auto t0 = std::chrono::steady_clock::now();
    dialogs.answer_open(QString::fromLocal8Bit(argv[1]));
    main.B_OpenVXHClick();
    dialogs.answer_open(QString::fromLocal8Bit(argv[2]));
    dialogs.answer_exec([](QDialog& d) { d.accept(); });
    main.B_OpenCTDClick();
    QCoreApplication::processEvents();
    std::printf("load and merge of %zu samples: %.0f ms\n", main.data->samples.size(),
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    main.A_GTimeClick();
    main.A_GDepthClick();
    main.A_GSpectralClick();
    QCoreApplication::processEvents();
    std::printf("open views: %zu\n", main.plot_registry->views.size());

    QCheckBox* box = main.Fr_PostProcess1->CB_ScatCorr;
    const double toggle = median_ms(7, nullptr, [&](int) { box->click(); });
    std::printf("correction setting changed, every open view redrawn: median %.0f ms, CPU %.0f ms (target <= 100 ms)\n",
                toggle, last_cpu_ms);

    // The same with fitted temperature as the source: the switch does not touch the fit, which is
    // only checked; a step of the reference wavelength fits every sample again.
    {
        QComboBox* temp = main.Fr_PostProcess1->PD_Temp;
        const auto f0 = std::chrono::steady_clock::now();
        temp->setCurrentIndex(TFr_PostProcess::fitted_item);
        Q_EMIT temp->activated(TFr_PostProcess::fitted_item);
        QCoreApplication::processEvents();
        std::printf("fitted temperature chosen: fit of every sample and every open view redrawn in %.0f ms "
                    "(temperature source %s)\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - f0).count(),
                    vx::core::source_name(main.data->corrections.temp_source));
        const double fitted = median_ms(7, nullptr, [&](int) { box->click(); });
        std::printf("with fitted temperature, correction setting changed, every open view redrawn: median %.0f ms, "
                    "CPU %.0f ms (target <= 100 ms)\n",
                    fitted, last_cpu_ms);
        UpDown* arrows = main.Fr_PostProcess1->UpDown1;
        const double refit = median_ms(3, nullptr, [&](int i) {
            arrows->click(i % 2 ? UpDown::Button::down : UpDown::Button::up);
        });
        std::printf("with fitted temperature, reference wavelength stepped (every sample fitted again), every open "
                    "view redrawn: median %.0f ms, CPU of all threads %.0f ms\n",
                    refit, last_cpu_ms);
        temp->setCurrentIndex(1);
        Q_EMIT temp->activated(1);
    }

    auto* time = main.findChild<TFr_Time*>(QStringLiteral("BuiltinGraph2"));
    auto* spectral = main.findChild<TFr_Spectral*>(QStringLiteral("BuiltinGraph1"));
    if (time) {
        const double step = median_ms(7, time->iXYPlot1, [&](int i) { time->SB_awl->setValue(10 + i); });
        std::printf("time view a-wavelength bar, one step: median %.0f ms (target <= 30 ms)\n", step);
    }
    if (spectral) {
        const double step = median_ms(21, spectral->iPlot1, [&](int i) { spectral->SB_Number->setValue(100 + i); });
        std::printf("spectrum view, one step: median %.1f ms (target < 20 ms)\n", step);
    }
    return 0;
}
