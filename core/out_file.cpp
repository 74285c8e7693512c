#include "out_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <streambuf>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "error.h"
#include "platform.h"

namespace vx {

namespace {

#ifdef _WIN32
// Bytes as they are (no CR before each LF); Windows handles are not inherited unless asked, a
// file is never a controlling terminal, and a name is not followed as a link when made.
constexpr int write_flags = O_BINARY;
constexpr int no_follow = 0;
void wait_forever() { ::Sleep(INFINITE); }
#else
constexpr int write_flags = O_CLOEXEC | O_NOCTTY;
constexpr int no_follow = O_NOFOLLOW;
void wait_forever() { ::pause(); }
#endif

// The temporary files a signal's handler removes: plain pointers to names that stay unchanged
// while they are listed, since the handler may do nothing but unlink them.
constexpr int partial_slots = 64;
std::atomic<const char*> partial_files[partial_slots];

int list_partial(const char* path) {
    for (int i = 0; i < partial_slots; ++i) {
        const char* none = nullptr;
        if (partial_files[i].compare_exchange_strong(none, path)) return i;
    }
    return -1;  // more files at once than slots: these are still removed by their owners
}

void unlist_partial(int slot) {
    if (slot >= 0) partial_files[slot].store(nullptr);
}

// A signal may be handled on another thread than the one making a file: the handler waits for
// a file being made to be listed, and once it has run, no thread makes another.
std::atomic<int> being_made{0};
std::atomic<bool> ending{false};
thread_local bool making_here = false;

class Making {
public:
    Making() {
        being_made.fetch_add(1);
        if (ending.load()) {
            being_made.fetch_sub(1);
            // The program is ending: nothing more is made.
            for (;;) wait_forever();
        }
        making_here = true;
    }
    ~Making() {
        making_here = false;
        being_made.fetch_sub(1);
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
};

extern "C" void remove_partials_and_end(int sig) {
    ending.store(true);
    if (!making_here)
        while (being_made.load() > 0) {
        }
    for (auto& p : partial_files)
        if (const char* path = p.load()) ::unlink(path);
    // The handler was reset on entry: the signal, held until it returns, ends the program as it
    // would have, with its own exit status.
    ::raise(sig);
}

std::string reason(int err) { return std::strerror(err); }

[[noreturn]] void throw_cannot_create(const std::string& given, int err) {
    throw Error("Unable to open file for saving.  Is this file opened in another program?\n" + given + ": " +
                reason(err));
}

// Twelve letters and digits from the system's random source: about 71 bits no one can guess.
std::string unguessable() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s;
    for (int i = 0; i < 12; ++i) s += letters[rd() % (sizeof letters - 1)];
    return s;
}

}  // namespace

TempBeside::TempBeside(const std::string& target) : given_(target), target_(target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Replace the file a link points to, not the link; and write a device or pipe in place.
    fs::path real = fs::is_symlink(target, ec) ? fs::canonical(target, ec) : fs::path(target);
    if (ec) real = target;
    target_ = real.string();
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw_cannot_create(given_, EISDIR);
    direct_ = exists && !S_ISREG(st.st_mode);
    if (direct_) {
        temp_ = target_;
        fd_ = ::open(target_.c_str(), O_WRONLY | write_flags);
        if (fd_ < 0) throw_cannot_create(given_, errno);
        return;
    }
    // Made here and nowhere else: an existing name, or a link planted at it, is never written.
    // Listed before it is made, so a signal in between cannot leave it behind.
    const Making making;
    for (int attempt = 0;; ++attempt) {
        temp_ = target_ + "." + unguessable() + ".part";
        slot_ = list_partial(temp_.c_str());
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | no_follow | write_flags, 0666);
        if (fd_ >= 0) break;
        const int err = errno;
        forget();
        if (err != EEXIST || attempt == 20) throw_cannot_create(given_, err);
    }
#ifndef _WIN32
    // A file replaced keeps who may read it: a private file stays private.
    if (exists) static_cast<void>(::fchmod(fd_, st.st_mode & 07777));
#endif
}

TempBeside::~TempBeside() {
    if (done_) return;
    close_fd();
    forget();
    if (!direct_) ::unlink(temp_.c_str());
}

void TempBeside::forget() {
    unlist_partial(slot_);
    slot_ = -1;
}

bool TempBeside::close_fd() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

void TempBeside::commit() {
    if (done_) return;
    const bool closed = close_fd();
    if (!closed) throw_write_failed(given_, errno);
    if (!direct_ && !vx::replace_file(temp_, target_)) throw_write_failed(given_, errno);
    forget();
    done_ = true;
}

std::string TempBeside::keep_partial() {
    if (done_) return target_;
    close_fd();
    forget();
    done_ = true;
    return temp_;
}

void TempBeside::keep_if_interrupted() { forget(); }

// A stream buffer straight onto the descriptor: large writes go through without a copy, and a
// failed write is remembered, so the stream goes bad and stays so.
class OutFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd), buf_(std::size_t{1} << 20) { setp(buf_.data(), buf_.data() + buf_.size()); }
    bool drain() {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        const bool ok = put(pbase(), n);
        setp(buf_.data(), buf_.data() + buf_.size());
        return ok;
    }
    std::uint64_t position() const { return written_ + static_cast<std::uint64_t>(pptr() - pbase()); }
    bool failed() const { return failed_; }
    int error() const { return error_; }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const auto count = static_cast<std::size_t>(n);
        if (count <= static_cast<std::size_t>(epptr() - pptr())) {
            std::memcpy(pptr(), s, count);
            pbump(static_cast<int>(count));
            return n;
        }
        if (!drain()) return 0;
        if (count < buf_.size() / 2) {
            std::memcpy(pptr(), s, count);
            pbump(static_cast<int>(count));
            return n;
        }
        return put(s, count) ? n : 0;
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool put(const char* p, std::size_t n) {
        if (failed_) return false;
        while (n > 0) {
#ifdef _WIN32
            const auto w = ::write(fd_, p, static_cast<unsigned>(std::min<std::size_t>(n, std::size_t{1} << 30)));
#else
            const ssize_t w = ::write(fd_, p, n);
#endif
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                failed_ = true;
                error_ = w < 0 ? errno : ENOSPC;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
            written_ += static_cast<std::uint64_t>(w);
        }
        return true;
    }
    int fd_;
    std::vector<char> buf_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

OutFile::OutFile(const std::string& target)
    : file_(target), buf_(std::make_unique<Buffer>(file_.fd())), out_(std::make_unique<std::ostream>(buf_.get())) {}

OutFile::~OutFile() {
    // The stream goes before the buffer it writes to; the temporary file with file_.
    out_.reset();
}

bool OutFile::flush() {
    if (done_) return true;
    out_->flush();
    return static_cast<bool>(*out_) && !buf_->failed();
}

void OutFile::expect(std::uint64_t bytes) {
#if defined(__linux__)
    if (file_.in_place() || bytes == 0 || done_) return;
    // Without a change of size: the file still ends where its bytes do. A file system that
    // cannot, or a disk without the room, writes as it would have.
    const auto end = static_cast<off_t>(buf_->position() + bytes);
    expected_ = ::fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, 0, end) == 0 || expected_;
#else
    (void)bytes;
#endif
}

void OutFile::trim() const {
#if defined(__linux__)
    // Cutting a file to its own size gives back the room beyond its end.
    struct stat st {};
    if (expected_ && ::fstat(file_.fd(), &st) == 0) static_cast<void>(::ftruncate(file_.fd(), st.st_size));
#endif
}

void OutFile::commit() {
    if (done_) return;
    const bool ok = flush();
    trim();
    done_ = true;
    if (!ok) throw_write_failed(file_.target(), buf_->error());
    file_.commit();
}

std::string OutFile::keep_partial() {
    if (!done_) {
        flush();
        trim();
        done_ = true;
    }
    return file_.keep_partial();
}

void throw_write_failed(const std::string& path, int err) {
    std::string text = "Unable to write " + path + ".  Is the disk full or the drive removed?  The file was not saved.";
    if (err != 0) text += "\n" + path + ": " + reason(err);
    throw Error(text);
}

void remove_partial_files_on_signals() {
#ifdef _WIN32
    // The C runtime's signals: Ctrl-C and a termination; each handler is reset as it is called.
    for (int sig : {SIGINT, SIGTERM}) {
        const auto old = std::signal(sig, remove_partials_and_end);
        if (old == SIG_IGN) std::signal(sig, SIG_IGN);
    }
#else
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_partials_and_end;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &sa, nullptr);
    }
#endif
}

}  // namespace vx
