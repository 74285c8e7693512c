// The acquisition tick, timed on the real main window (offscreen) with the built-in simulated
// meter running fast, once with 10,000 samples held and once with 1,000,000: a tick should cost
// what is new, not what was read before. The samples already held are read through the same
// reader from the same simulated meter, so the data set, its raw text file and the views hold
// what a long run would.
//
// Usage: live_tick_bench [--raw-text-to-null] [SAMPLES...]   (default 10000 1000000)
//
// --raw-text-to-null: the raw text lines are formatted and written as in a run, to the null
// device: at ten million samples the file would take some 20 GB of a shared disk, beside the
// store's file and the recovery capture. Everything the bench writes lies in one temporary
// folder, removed at the end (the store's file has no name and goes with the process).
//
// The port's simulated meter starts the run; then the bench hands the reader the bytes of a meter
// of its own, as much per tick as a poll reads, so that a million samples are reached in minutes.

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "composition_root.h"
#include "platform.h"
#include "scripted_dialogs.h"
#include "reader.h"
#include "realtime_frame.h"
#include "simulator.h"
#include "vxh_data.h"

namespace {

long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

struct Figures {
    std::size_t samples = 0;
    double median_ms = 0, p95_ms = 0, max_ms = 0;
    long rss = 0;
    std::size_t new_per_tick = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::vector<std::size_t> sizes;
    bool raw_to_null = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--raw-text-to-null") raw_to_null = true;
        else sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (sizes.empty()) sizes = {10000, 1000000};
    std::sort(sizes.begin(), sizes.end());

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "veltrax-live-bench";
    std::filesystem::create_directories(dir);
    const std::string raw = raw_to_null ? std::string(vx::null_device()) : (dir / "run.dat").string();

    ScriptedDialogs dialogs([](const QString& what) { std::fprintf(stderr, "dialog: %s\n", qPrintable(what)); });
    dialogs.answer_save(QString::fromStdString(raw));
    set_default_dialogs(&dialogs);
    QSettings store((dir / "settings.ini").string().c_str(), QSettings::IniFormat);
    // Fast enough that every poll finds a full read waiting: the heaviest tick a meter gives.
    StartOptions options;
    options.meter_clock = [real = vx::instrument::steady_clock_seconds()] { return 1000 * real(); };
    // The bench ticks back to back; at the window's pace (100 ms) no redraw a tick asks for
    // waits, so none may wait here either: each tick pays for all it asks.
    options.redraw_clock = [t = std::int64_t(0)]() mutable { return t += 100; };
    auto app = build_application(dialogs, &store, options);
    TF_Main& main = *app->F_Main;
    main.acquisition->recovery_folder = (dir / "recovery").string();
    main.show();
    main.FormActivate();
    main.Fr_RealTime1->E_Device->setText(find_example(QStringLiteral("vxh_meter.dev")));
    main.Fr_RealTime1->UD_Port->set_position(0);
    main.B_StartClick();
    main.Timer1->stop();  // the bench ticks itself
    for (int i = 0; i < 200 && main.acquisition->acq_state() != AcquisitionController::running; ++i) {
        QCoreApplication::processEvents();
        main.acquisition->Timer1Timer();
    }
    if (main.acquisition->acq_state() != AcquisitionController::running) {
        std::fprintf(stderr, "acquisition did not start running\n");
        return 1;
    }

    // From here the bench is the meter: one simulated meter whose clock runs on, its bytes
    // handed to the reader as a poll would, so the run's time axis only grows. What the port's
    // own meter sent so far is dropped.
    main.reader->stop();
    main.reader->clear_received();
    main.data->samples.clear();
    main.plot_registry->AttachData(main.data.get());
    SimOptions sim_options;
    sim_options.keep_truth = false;  // a million samples of its own would count as the program's
    MeterSimulator meter(*main.reader->device, sim_options);
    // What a 2048-byte read of a poll holds: two or three packets.
    auto feed = [&](std::size_t packets) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = 0; k < packets; ++k) meter.next_packet(bytes);
        main.reader->feed(bytes.data(), static_cast<long>(bytes.size()));
    };

    std::vector<Figures> results;
    for (std::size_t target : sizes) {
        // Read up to the size with the loop's own tick, in big steps.
        while (main.reader->samples.size() < target) {
            feed(std::min<std::size_t>(2000, target - main.reader->samples.size()));
            main.acquisition->Timer1Timer();
        }
        QCoreApplication::processEvents();
        std::vector<double> ms;
        std::size_t before = main.data->samples.size();
        for (int i = 0; i < 60; ++i) {
            feed(2 + i % 2);
            const auto t0 = std::chrono::steady_clock::now();
            main.acquisition->Timer1Timer();
            QCoreApplication::processEvents();  // what the views drew
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        Figures f;
        f.samples = target;
        f.new_per_tick = (main.data->samples.size() - before) / 60;
        std::sort(ms.begin(), ms.end());
        f.median_ms = ms[ms.size() / 2];
        f.p95_ms = ms[ms.size() * 95 / 100];
        f.max_ms = ms.back();
        f.rss = resident_bytes();
        results.push_back(f);
        std::printf("%9zu samples held: tick median %7.2f ms, p95 %7.2f ms, max %7.2f ms (%zu new samples per tick), "
                    "resident %ld MB\n",
                    f.samples, f.median_ms, f.p95_ms, f.max_ms, f.new_per_tick, f.rss >> 20);
        std::fflush(stdout);
    }
    if (results.size() >= 2) {
        const Figures& a = results.front();
        const Figures& b = results.back();
        std::printf("tick ratio %zu vs %zu samples: %.2f (target <= 1.5, and every tick under 20 ms)\n", b.samples, a.samples,
                    b.median_ms / a.median_ms);
        std::printf("memory per sample: %.0f bytes (target <= 2500)\n",
                    static_cast<double>(b.rss - a.rss) / static_cast<double>(b.samples - a.samples));
        // Where it goes: what the run's own lists hold per sample; the rest is the views' points
        // and the heap's own.
        const parent_reader& r = *main.reader;
        const double held = static_cast<double>(r.samples.size());
        const double in_blocks = static_cast<double>(r.samples.blocks() * r.samples.samples_per_block() *
                                                 ((1 + r.samples.width_a() + r.samples.width_c()) * sizeof(double) +
                                                  2 * sizeof(std::uint32_t)));
        const struct mallinfo2 heap = mallinfo2();
        std::printf("heap: %zu MB in use, %zu MB free in the heap\n", (heap.uordblks + heap.hblkhd) >> 20,
                    heap.fordblks >> 20);
        std::printf("per sample: samples %.0f, bytes received %.0f (room %.0f), packet list %.0f (room %.0f) bytes\n",
                    in_blocks / held, static_cast<double>(r.received.size()) / held,
                    static_cast<double>(r.received.capacity()) / held,
                    static_cast<double>(r.packets.size() * sizeof(packet)) / held,
                    static_cast<double>(r.packets.capacity() * sizeof(packet)) / held);
    }
    // Stop draws every view afresh over the whole run, read back from the store's file.
    const auto stop_start = std::chrono::steady_clock::now();
    main.B_StopClick();
    QCoreApplication::processEvents();
    std::printf("Stop with %zu samples: %.1f s, resident %ld MB after (pages of the store's file the views read)\n",
                main.data->samples.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_start).count(),
                resident_bytes() >> 20);
    if (main.data->samples.spilled() > 0)
        std::printf("memory window: %zu samples in memory, %zu in the store's file\n", main.data->samples.held_in_memory(),
                    main.data->samples.spilled());
    set_default_dialogs(nullptr);
    app.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
