/*
 * Backs tests with files on disk and with instrument text built in memory. A TempDir owns its
 * folder from construction to destruction, so paths it hands out are of use only while it lives.
 * The text builders return strings and touch no disk; a test passes their result to TempDir::write
 * to get a file to load. The readers throw on a file that cannot be opened, while partial_files
 * answers with an empty list for a folder it cannot open.
 */
#include "test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vxtest {

TempDir::TempDir() {
    std::random_device rd;
    // create_directories accepts a folder that is already there, so a fresh folder rests on the
    // two random numbers in the name.
    dir_ = std::filesystem::temp_directory_path() / ("veltrax-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the whole test program.
    std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    std::string p = path(name);
    std::ofstream out(p, std::ios::binary);
    out << text;
    // A failed open shows here too, because the stream keeps its error state through the write.
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
}

void yield_now() { std::this_thread::yield(); }

bool wait_for_files(const std::string& folder, const std::function<bool()>& ready, int quiet_seconds) {
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0) throw std::runtime_error("inotify is not available");
    if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(fd);
        throw std::runtime_error("cannot watch " + folder);
    }
    // Watching before the first look: nothing that happens in between is missed.
    char events[4096];
    bool done = false;
    while (!(done = ready())) {
        pollfd p{fd, POLLIN, 0};
        // Zero means the quiet time ran out, negative an error. The time starts afresh on each
        // pass, so steady writing can prolong the wait beyond quiet_seconds.
        if (::poll(&p, 1, quiet_seconds * 1000) <= 0) break;
        // The events' contents don't matter, but they must be drained: left queued, they would
        // make the next poll return at once.
        if (::read(fd, events, sizeof events) < 0) break;
    }
    ::close(fd);
    return done;
}

std::vector<std::string> partial_files(const std::string& target) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path t(target);
    // For "a.txt" the head is "a.txt.", 6 characters, so a match has 6 + 12 + 5 = 23 characters
    // and its next dot at index 18.
    const std::string head = t.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(t.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        // The random part is twelve letters and digits, and has no dot.
        if (name.size() == head.size() + 12 + 5 && name.rfind(head, 0) == 0 && name.ends_with(".part") &&
            name.find('.', head.size()) == head.size() + 12)
            found.push_back(e.path().string());
    }
    return found;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    // A newline at the end of the file adds no empty last line; blank lines in between are kept.
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
}

std::string vxh_text(const std::vector<std::pair<double, double>>& wavelengths, const std::vector<std::string>& data,
                     const std::string& serial_line, const std::string& factory_line) {
    std::ostringstream s;
    s << "Meter output\n"
      << "VXH meter\n"
      << serial_line << "\n"
      << "1\n"
      << factory_line << "\n"
      << "0.1\t0.2\n115200\n0.25\n" << wavelengths.size() << "\n3\n10\t20\t30\n";
    // One line per pair, agreeing with the count written in the header above.
    for (auto [c, a] : wavelengths) s << "C" << c << "\tA" << a << "\t0\t0.1\t0.2\t0\t0\t0\t0\t0\t0\n";
    s << "; trailing line one\n; trailing line two\nTime(ms)\tlabels\n";
    for (const auto& d : data) s << d << "\n";
    return s.str();
}

std::string vxn_text(const std::vector<std::string>& channels, const std::vector<std::string>& data,
                     const std::string& serial_line) {
    std::ostringstream s;
    s << "Meter output\n"
      << "VXN meter\n"
      << serial_line << "\n"
      << "1\n"
      << "tcal: 19.5 C\n"
      << "0.1\t0.2\n19200\n0.25\n2\n10\t20\n";
    for (const auto& ch : channels) s << ch << "\t0\t0.1\t0\t0\n";
    s << "; end of device lines\n; second trailing line\nSampling: 10 per packet\nTime(ms)\tlabels\n";
    for (const auto& d : data) s << d << "\n";
    return s.str();
}

std::vector<std::string> shuffled_vxn_channels() {
    // Both columns hold the same nine wavelengths in different orders: the first a is 715, the
    // first c 676.
    return {"c676", "c440", "a715", "c412", "c715", "a412", "c532", "c488", "a532", "c510",
            "a488", "c555", "a440", "a510", "c650", "a650", "a555", "a676"};
}

}  // namespace vxtest
