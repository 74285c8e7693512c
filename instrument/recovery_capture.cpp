#include "recovery_capture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "error.h"
#include "out_file.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

std::string stamp(std::time_t t) {
    const std::tm tm = vx::local_time(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// What the system said, for the user: "No space left on device".
std::string reason() { return std::strerror(errno); }

// The capture read by position from its own descriptor: renaming or removing the file later
// leaves what it reads as it was.
class CaptureArchive : public vx::instrument::ByteArchive {
public:
    CaptureArchive(const std::string& path, std::uint64_t base) : file_(path), path_(path), base_(base) {}
    bool is_open() const { return file_.is_open(); }
    void read(std::size_t pos, std::uint8_t* to, std::size_t n) const override {
        if (file_.read_at(base_ + pos, reinterpret_cast<char*>(to), n) != static_cast<long long>(n))
            throw vx::Error("Unable to read the bytes received back from the recovery capture " + path_ + ".");
    }

private:
    vx::PositionalFile file_;
    std::string path_;
    std::uint64_t base_;
};

}  // namespace

std::shared_ptr<const vx::instrument::ByteArchive> RecoveryCapture::archive() const {
    if (!file_ || written_ == 0) return nullptr;
    if (!archive_) {
        auto a = std::make_shared<CaptureArchive>(capture_, base_);
        if (!a->is_open()) return nullptr;
        archive_ = std::move(a);
    }
    return archive_;
}

RecoveryCapture::~RecoveryCapture() { close(); }

void RecoveryCapture::close() {
    if (file_) std::fclose(file_);
    // Nulling the handle makes a second close harmless and turns active() false.
    file_ = nullptr;
}

void RecoveryCapture::open(const std::string& folder, const std::string& device, std::time_t started) {
    close();
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string base = (fs::path(folder) / ("capture_" + stamp(started))).string();
    capture_ = base + ".bin";
    marker_ = base + ".pending";
    for (int n = 2; fs::exists(capture_) || fs::exists(marker_); ++n) {
        capture_ = base + "_" + std::to_string(n) + ".bin";
        marker_ = base + "_" + std::to_string(n) + ".pending";
    }
    device_ = device;
    started_ = started;
    written_ = 0;
    generation_ = 0;
    file_bytes_ = base_ = 0;
    archive_.reset();
    // Made here and nowhere else ("x"): a file or a link someone left at the name is never written.
    file_ = std::fopen(capture_.c_str(), "wbx");
    if (!file_) throw vx::Error("Unable to write the recovery capture " + capture_ + ": " + reason());
    write_marker();
}

void RecoveryCapture::write_marker() {
    // Through the safe writer: the marker is whole or not there, and the old one stays until then.
    try {
        vx::OutFile out(marker_);
        out.stream() << "capture=" << capture_ << "\ndevice=" << device_ << "\nstarted=" << started_ << "\n";
        out.commit();
    } catch (const vx::Error& e) {
        throw vx::Error("Unable to write the recovery marker " + marker_ + ": " + e.what());
    }
}

void RecoveryCapture::write_new(const vx::instrument::ByteRecord& received) {
    if (!file_) return;
    // Emptied since: what it held is on disk already, and all it holds now is new, even when it
    // grew past the length written before.
    if (received.generation() != generation_ || received.size() < written_) {
        written_ = 0;
        base_ = file_bytes_;
        archive_.reset();
    }
    generation_ = received.generation();
    bool ok = true;
    received.for_each_piece(written_, [&](const std::uint8_t* bytes, std::size_t n) {
        ok = ok && std::fwrite(bytes, 1, n, file_) == n;
        if (ok) file_bytes_ += n;
    });
    if (!ok) {
        const std::string why = reason();
        close();
        throw vx::Error("Unable to write the recovery capture " + capture_ + ": " + why);
    }
    if (std::fflush(file_) != 0) {
        const std::string why = reason();
        close();
        throw vx::Error("Unable to write the recovery capture " + capture_ + ": " + why);
    }
    written_ = received.size();
}

void RecoveryCapture::move_to(const std::string& path) {
    if (!file_ || path == capture_) return;
    // Closed while it moves: a file open for writing cannot be renamed on every system, and a
    // plain rename does not replace an existing file on every system either.
    const bool flushed = std::fflush(file_) == 0;
    close();
    std::string failure = flushed ? std::string() : reason();
    if (failure.empty() && !vx::replace_file(capture_, path)) {
        // Another file system: copy, then drop the old one.
        std::error_code ec;
        fs::copy_file(capture_, path, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            failure = ec.message();
        } else {
            fs::remove(capture_, ec);
        }
    }
    if (!failure.empty()) {
        // It stays where it was and goes on there.
        file_ = std::fopen(capture_.c_str(), "ab");
        if (!file_) throw vx::Error("Unable to write the recovery capture " + capture_ + ": " + reason());
        throw vx::Error("Unable to move the recovery capture to " + path + ": " + failure);
    }
    file_ = std::fopen(path.c_str(), "ab");
    capture_ = path;
    // Copied to another file system, the old file is no longer written: read the new one from now.
    archive_.reset();
    if (!file_) throw vx::Error("Unable to write the recovery capture " + path + ": " + reason());
    write_marker();
}

void RecoveryCapture::finish() {
    close();
    std::error_code ec;
    // The capture goes before its marker: a crash between the two leaves a marker without a
    // capture, which find_pending clears away.
    if (!capture_.empty()) fs::remove(capture_, ec);
    if (!marker_.empty()) fs::remove(marker_, ec);
    capture_.clear();
    marker_.clear();
}

// Call this before open: a running capture has a marker as well, and would be listed, or lose its
// marker while still empty. A folder that cannot be read gives an empty list.
std::vector<RecoveryCapture::Pending> RecoveryCapture::find_pending(const std::string& folder) {
    std::vector<Pending> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".pending") continue;
        std::ifstream in(entry.path());
        Pending p;
        p.marker = entry.path().string();
        std::string line;
        while (std::getline(in, line)) {
            // Splitting at the first '=' keeps any further ones in the value, so paths may contain
            // them.
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "capture") p.capture = value;
            else if (key == "device") p.device = value;
            else if (key == "started") p.started = static_cast<std::time_t>(std::atoll(value.c_str()));
        }
        // A marker whose capture is gone or empty has nothing to recover.
        if (p.capture.empty() || !fs::is_regular_file(p.capture, ec) || fs::file_size(p.capture, ec) == 0) {
            fs::remove(p.marker, ec);
            continue;
        }
        found.push_back(p);
    }
    // A marker without a start time keeps 0 and sorts first.
    std::sort(found.begin(), found.end(), [](const Pending& a, const Pending& b) { return a.started < b.started; });
    return found;
}

void RecoveryCapture::dismiss(const Pending& pending) {
    std::error_code ec;
    fs::remove(pending.marker, ec);
}
