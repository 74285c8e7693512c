// Loads a file in the real main window, offscreen, while the desktop keeps asking the window to
// repaint every 10 ms, and reports the longest gap between the window's paints during the load
// (target: at most 100 ms), with the load's time. The gap that ends once the views have taken
// the new data set, on the window's thread as before, is reported apart.
//
// Usage: paint_gap_bench DATA.txt   (bench/run_process_bench.sh makes build/bench-data/vxh_200000.txt)

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench_window.h"
#include "main_window.h"
#include "vxh_data.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the time of every paint of the watched widget and the longest gap between two of them.
class PaintGaps : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && recording) {
            const auto now = Clock::now();
            if (last != Clock::time_point{}) {
                // While the data set is the one from before, the work is still on the worker.
                auto& gap = main->data.get() == before ? longest_loading : longest_after;
                gap = std::max(gap, now - last);
            }
            last = now;
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
    bool recording = false;
    const TF_Main* main = nullptr;
    const VXH_Data* before = nullptr;
    Clock::time_point last{};
    Clock::duration longest_loading{};
    Clock::duration longest_after{};
    long paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: paint_gap_bench DATA.txt\n");
        return 2;
    }
    BenchWindow window("veltrax-paint-gap-bench");
    TF_Main& main = window.main();
    ScriptedDialogs& dialogs = window.dialogs;
    QCoreApplication::processEvents();

    PaintGaps gaps;
    gaps.main = &main;
    gaps.before = main.data.get();
    main.installEventFilter(&gaps);
    QTimer expose;
    expose.setInterval(10);
    QObject::connect(&expose, &QTimer::timeout, &main, [&main] { main.update(); });
    expose.start();

    gaps.recording = true;
    const auto t0 = Clock::now();
    gaps.last = t0;
    dialogs.answer_open(QString::fromLocal8Bit(argv[1]));
    main.B_OpenVXHClick();
    const auto t1 = Clock::now();
    gaps.longest_after = std::max(gaps.longest_after, t1 - gaps.last);
    gaps.recording = false;

    using ms = std::chrono::duration<double, std::milli>;
    std::printf("load of %zu samples: %.0f ms, %ld paints; longest gap between paints while the file loads %.0f ms "
                "(target <= 100 ms), while the views take the new data set %.0f ms\n",
                main.data->samples.size(), ms(t1 - t0).count(), gaps.paints, ms(gaps.longest_loading).count(),
                ms(gaps.longest_after).count());
    return ms(gaps.longest_loading).count() <= 100.0 ? 0 : 1;
}
