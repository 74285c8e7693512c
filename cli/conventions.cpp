/*
 * Turns command-line arguments into input paths, guards existing outputs, and lets "-" stand for
 * standard input or output by way of temporary files. expand_inputs passes "-" through unchanged,
 * and StandardStreams can then turn it into a path. There, input copies all of standard input at
 * once, while output only hands out a path and points descriptor 1 at standard error. finish comes
 * after the writer is done with that path: it copies the file out and restores descriptor 1. The
 * destructor removes the temporaries, so the object must outlive every use of the paths it
 * returned.
 */
#include "conventions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "error.h"
#include "numfmt.h"

namespace fs = std::filesystem;

namespace vx::cli {

bool replaces_a_file(const std::string& path) {
    if (path == "-") return false;
    std::error_code ec;
    // Links are followed, so a link to a regular file counts as one. With ec, a path that is
    // missing or cannot be examined gives false instead of an exception.
    return fs::is_regular_file(path, ec);
}

void check_new_output(const std::string& path, bool force) {
    if (!force && replaces_a_file(path)) throw vx::Error(path + " exists already; give --force to replace it.");
}

namespace {

// One character against a set "[...]" starting at p; p moves past it. False for a set that
// never closes, which then stands for itself.
bool in_set(const std::string& pattern, std::size_t& p, char c, bool& matched) {
    // q scans ahead and p moves only on success; after a false return the caller can still take
    // the [ as an ordinary character.
    std::size_t q = p + 1;
    const bool negate = q < pattern.size() && (pattern[q] == '!' || pattern[q] == '^');
    if (negate) ++q;
    bool hit = false;
    // `first` lets a ] right after the opening be a member: []a] matches ] or a.
    for (bool first = true; q < pattern.size() && (first || pattern[q] != ']'); first = false) {
        const char lo = pattern[q];
        // A - makes a range only when something other than ] follows it: in [a-] both a and - are
        // plain members.
        if (q + 2 < pattern.size() && pattern[q + 1] == '-' && pattern[q + 2] != ']') {
            hit = hit || (lo <= c && c <= pattern[q + 2]);
            q += 3;
        } else {
            hit = hit || lo == c;
            ++q;
        }
    }
    if (q >= pattern.size()) return false;
    p = q + 1;
    matched = hit != negate;
    return true;
}

bool is_pattern(const std::string& part) { return part.find_first_of("*?[") != std::string::npos; }

bool is_data_file(const fs::path& p) {
    const std::string ext = p.extension().string();
    // With the length fixed at 4, the prefix test compares the whole extension: .TXT passes, .txt2
    // does not.
    return ext.size() == 4 && (starts_with_nocase(ext, ".txt") || starts_with_nocase(ext, ".dat"));
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& name) {
    // Only the latest * is ever retried: star is its place in the pattern, resume the place in
    // name where the text behind it was last tried. Matching a*b against acb, the * first takes
    // nothing and b fails on c; resume then goes from 1 to 2, and b matches.
    std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
            continue;
        }
        if (p < pattern.size()) {
            bool matched = false;
            std::size_t next = p;
            // A closed set that does not match falls through to the retry below; an unclosed one
            // goes on to the else branch, where [ matches only itself.
            if (pattern[p] == '[' && in_set(pattern, next, name[n], matched)) {
                if (matched) {
                    p = next;
                    ++n;
                    continue;
                }
            } else if (pattern[p] == '?' || pattern[p] == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        if (star == std::string::npos) return false;
        p = star + 1;
        n = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expand_inputs(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    for (const std::string& arg : args) {
        std::error_code ec;
        const fs::path path(arg);
        std::vector<std::string> found;
        if (fs::is_directory(path, ec)) {
            for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
                if (e.is_regular_file(ec) && is_data_file(e.path())) found.push_back(e.path().string());
            if (found.empty()) throw vx::Error(arg + " is a folder with no data files (*.txt, *.dat) in it.");
        } else if (!fs::exists(path, ec) && is_pattern(path.filename().string()) && !is_pattern(path.parent_path().string())) {
            // Reached only when nothing has this literal name, so an existing data[1].txt is taken
            // as it stands. dir serves for reading alone: results keep the folder as typed, and
            // *.txt gives a.txt, not ./a.txt.
            const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
            const std::string pattern = path.filename().string();
            for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
                if (e.is_regular_file(ec) && glob_match(pattern, e.path().filename().string()))
                    found.push_back((path.parent_path() / e.path().filename()).string());
            if (found.empty()) throw vx::Error("No file matches " + arg + ".");
        } else {
            inputs.push_back(arg);  // "-", standard input, among them
            continue;
        }
        // Sorted within one argument, which keeps the order of the arguments. A file that two
        // arguments name appears twice.
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
    }
    return inputs;
}

namespace {

std::string temporary_name(const char* what) {
    // Keeps names within this process apart even if the random numbers repeat.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const fs::path dir = fs::temp_directory_path();
    const std::string kind(what);
    // The copy of standard input is a file, the standard output's a folder of its own.
    return (dir / ("veltrax-" + kind + "-" + std::to_string(random()) + "-" + std::to_string(counter++) +
                   (kind == "stdin" ? ".txt" : "")))
        .string();
}

#ifdef _WIN32
// Bytes as they are, and no child process given the handle.
constexpr int private_flags = _O_BINARY | _O_NOINHERIT;
int make_folder(const std::string& path) { return ::_mkdir(path.c_str()); }
std::FILE* as_stream(int fd) { return ::_fdopen(fd, "wb"); }
#else
constexpr int private_flags = O_CLOEXEC | O_NOCTTY;
int make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0700); }
std::FILE* as_stream(int fd) { return ::fdopen(fd, "wb"); }
#endif

// Bounds the retries, which a namer that keeps giving a taken name would otherwise make endless.
constexpr int attempts = 20;

}  // namespace

StandardStreams::StandardStreams() : namer_(temporary_name) {}

StandardStreams::StandardStreams(Namer namer) : namer_(std::move(namer)) {}

StandardStreams::~StandardStreams() {
    // Removal errors go into ec and are dropped, since an exception must not leave a destructor.
    std::error_code ec;
    if (!in_.empty()) fs::remove(in_, ec);
    // The folder is this program's own: whatever a writer left in it goes with it.
    if (!out_dir_.empty()) fs::remove_all(out_dir_, ec);
}

std::string StandardStreams::input(const std::string& arg) {
    if (arg != "-") return arg;
    if (!in_.empty()) throw vx::Error("Standard input (-) can be read only once.");
    // Created exclusively (a link at the name is not followed either): a name planted in the
    // shared temporary folder is never written or read.
    int fd = -1;
    std::string name;
    for (int attempt = 0; fd < 0; ++attempt) {
        name = namer_("stdin");
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | private_flags, 0600);
        // errno is saved before another call can change it. Only EEXIST leads to another name; any
        // other error is thrown at once.
        const int err = errno;
        if (fd < 0 && (err != EEXIST || attempt + 1 == attempts))
            throw vx::Error("Unable to keep standard input in " + name + ": " + std::strerror(err) + ".");
    }
    // Recorded as soon as the file exists, so the destructor removes it even if a step below
    // throws.
    in_ = name;
    std::FILE* to = as_stream(fd);
    if (!to) {
        ::close(fd);
        throw vx::Error("Unable to keep standard input in " + in_ + ".");
    }
#ifdef _WIN32
    ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
    char piece[1 << 16];
    bool ok = true;
    // After a failed write the rest of standard input is still read, though no longer kept, which
    // lets the program feeding the pipe finish.
    for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, stdin)) > 0;) ok = ok && std::fwrite(piece, 1, n, to) == n;
    ok = ok && !std::ferror(stdin);
    // fclose stands first so that it runs even when ok is already false. Its result counts because
    // buffered bytes may be written only then.
    ok = std::fclose(to) == 0 && ok;
    if (!ok) throw vx::Error("Standard input could not be read to its end.");
    return in_;
}

std::string StandardStreams::output(const std::string& arg) {
    if (arg != "-") return arg;
    if (!out_.empty()) throw vx::Error("Only one output can go to standard output (-).");
    // The file is written in a folder made here for it, which nobody else may write in: the
    // writer would follow a link planted at the file's name, and write a pipe's in place.
    std::string dir;
    for (int attempt = 0; dir.empty(); ++attempt) {
        const std::string name = namer_("stdout");
        const int rc = make_folder(name), err = errno;
        if (rc == 0) {
            dir = name;
        } else if (err != EEXIST || attempt + 1 == attempts) {
            throw vx::Error("Unable to make a folder for standard output at " + name + ": " + std::strerror(err) + ".");
        }
    }
    // Set only once the folder was made here, because the destructor deletes it with all its
    // contents.
    out_dir_ = dir;
    out_ = (fs::path(dir) / "stdout.txt").string();
#ifndef _WIN32
    // A reader that stops early (| head) makes the copy fail, and the temporary files still go.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Text still buffered was printed for the real standard output and has to leave before
    // descriptor 1 changes.
    std::fflush(stdout);
    // Messages to standard error from now on: standard output is the file's.
    data_fd_ = ::dup(1);
    if (data_fd_ < 0 || ::dup2(2, 1) < 0) throw vx::Error("Unable to write to standard output.");
    return out_;
}

void StandardStreams::finish() {
    if (out_.empty()) return;
    std::fflush(stdout);
    std::FILE* from = std::fopen(out_.c_str(), "rb");
    if (!from) throw vx::Error("Nothing was written for standard output.");
#ifdef _WIN32
    ::_setmode(data_fd_, _O_BINARY);
#endif
    char piece[1 << 16];
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(piece, 1, sizeof piece, from)) > 0;) {
        for (std::size_t done = 0; ok && done < n;) {
            // write may take fewer bytes than offered: if 4096 of 65536 are accepted, the next
            // call offers the other 61440.
            const auto w = ::write(data_fd_, piece + done, static_cast<unsigned>(n - done));
            ok = w > 0;
            if (ok) done += static_cast<std::size_t>(w);
        }
    }
    // A failed copy is not thrown yet: descriptor 1 is restored and the spare one closed first.
    std::fclose(from);
    ::dup2(data_fd_, 1);
    ::close(data_fd_);
    data_fd_ = -1;
    if (!ok) throw vx::Error("Unable to write to standard output.");
}

}  // namespace vx::cli
