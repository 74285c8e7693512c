/*
 * Wraps the system calls for files, mappings, time and CPU counts in two sets of bodies, one for
 * Windows and one for the other systems, followed by code that both share. PositionalFile and
 * SpillFile each own one handle or descriptor, with null (Windows) or -1 standing for not open, so
 * a failed constructor throws nothing and is_open() must be asked. A SpillFile is filled by
 * write_at at offsets the caller chooses and then read through map; its views are unmapped before
 * truncate. Outside Windows, usable_cpus lowers the affinity count to the quota that cgroup_cpus
 * finds and cpus_of_quota parses.
 */
#include "platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <bit>
#include <charconv>
#include <fstream>
#include <thread>
#include <cstdio>
#include <cstring>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <cstdio>
#else
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vx {

const char* find_last(const char* p, char c, std::size_t n) {
#if defined(__GLIBC__)
    return static_cast<const char*>(::memrchr(p, c, n));
#else
    // Counts n down before reading, so the first byte looked at is p[n - 1], and n = 0 reads
    // nothing and gives nullptr.
    while (n > 0)
        if (p[--n] == c) return p + n;
    return nullptr;
#endif
}

#ifdef _WIN32

std::wstring to_wide(const std::string& utf8) {
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminating null is counted in n; an empty name gives n = 0 and an empty result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

PositionalFile::PositionalFile(const std::string& path) {
    // Sharing all three ways lets others write, rename or delete the file while it is open here;
    // without it, replacing a file that is being read would fail.
    HANDLE h = ::CreateFileW(to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is not null, so it must not be stored: is_open() and close() test for
    // null alone.
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

bool PositionalFile::is_open() const { return handle_ != nullptr; }

void PositionalFile::close() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

long long PositionalFile::read_at(std::uint64_t offset, char* to, std::size_t n) const {
    if (!handle_) return -1;
    std::size_t got = 0;
    while (got < n) {
        // The position travels with each call, split into two 32-bit halves, so threads sharing
        // the handle do not depend on its file pointer.
        OVERLAPPED at{};
        const std::uint64_t from = offset + got;
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        // ReadFile takes a 32-bit count, so a large read goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three rounds.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD r = 0;
        if (!::ReadFile(static_cast<HANDLE>(handle_), to + got, want, &r, &at)) {
            // With a position given, reading at the end of the file is reported as an error; here
            // it only ends the loop, and the bytes already got are returned.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (r == 0) break;
        got += r;
    }
    return static_cast<long long>(got);
}

std::tm local_time(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

bool sync_to_disk(const std::string& path) {
    // FlushFileBuffers needs a handle with write access, though nothing is written through it.
    HANDLE h = ::CreateFileW(to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::FlushFileBuffers(h) != 0;
    ::CloseHandle(h);
    return ok;
}

bool is_terminal(int fd) { return ::_isatty(fd) != 0; }

bool replace_file(const std::string& from, const std::string& to) {
    if (::MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // Callers such as TempBeside::commit read errno, which MoveFileExW does not set, so the
    // Windows error is turned into one of two errno values.
    errno = ::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_SHARING_VIOLATION ? EACCES : EIO;
    return false;
}

const char* null_device() { return "NUL"; }

std::size_t usable_cpus() {
    DWORD_PTR process = 0, system = 0;
    // Each set bit of the mask is one CPU: 0b1011 gives 3. A mask of 0 tells nothing, so the count
    // then comes from the hardware.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process)));
    return std::max(1u, std::thread::hardware_concurrency());
}

SpillFile::SpillFile(const std::string& folder) {
    // The process number and this counter together keep names apart between processes and between
    // threads; CREATE_NEW fails rather than open a file that is already there.
    static std::atomic<unsigned> made{0};
    const std::string name = folder + "\\veltrax-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(made++) + ".spill";
    HANDLE h = ::CreateFileW(to_wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

SpillFile::~SpillFile() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

bool SpillFile::is_open() const { return handle_ != nullptr; }

bool SpillFile::write_at(std::uint64_t offset, const void* bytes, std::size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, std::size_t{1} << 30));
        // A write that succeeds with 0 bytes counts as a failure, since n would not shrink and the
        // loop would never end.
        if (!::WriteFile(static_cast<HANDLE>(handle_), p, chunk, &done, &at) || done == 0) return false;
        p += done;
        offset += done;
        n -= done;
    }
    return true;
}

void* SpillFile::map(std::uint64_t offset, std::size_t bytes) {
    // The size of a mapping object counts from the start of the file, not from offset, so it must
    // reach the end of the view. A file shorter than that is extended to it.
    const std::uint64_t end = offset + bytes;
    HANDLE m = ::CreateFileMappingW(static_cast<HANDLE>(handle_), nullptr, PAGE_READWRITE, static_cast<DWORD>(end >> 32),
                                    static_cast<DWORD>(end), nullptr);
    if (!m) return nullptr;
    void* p = ::MapViewOfFile(m, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset), bytes);
    ::CloseHandle(m);  // the view keeps the mapping
    return p;
}

void SpillFile::unmap(void* at, std::size_t) {
    if (at) ::UnmapViewOfFile(at);
}

void SpillFile::forget_pages(void* at, std::size_t bytes) {
    // Takes the pages out of the working set; the file keeps what they hold.
    if (at) ::VirtualUnlock(at, bytes);
}

void SpillFile::truncate() {
    // SetEndOfFile cuts at the file pointer, so that is moved to 0 first. write_at gives its own
    // offsets and is not disturbed by the move.
    LARGE_INTEGER zero{};
    if (::SetFilePointerEx(static_cast<HANDLE>(handle_), zero, nullptr, FILE_BEGIN))
        ::SetEndOfFile(static_cast<HANDLE>(handle_));
}

std::size_t SpillFile::map_granularity() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

std::string SpillFile::error_text() {
    char text[256] = {};
    ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ::GetLastError(), 0, text,
                     sizeof text, nullptr);
    // System messages end in a line break, which is trimmed so that the text can stand inside a
    // line. If no message is found, the zeroed buffer gives an empty string.
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

#else

PositionalFile::PositionalFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

bool PositionalFile::is_open() const { return fd_ >= 0; }

void PositionalFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long long PositionalFile::read_at(std::uint64_t offset, char* to, std::size_t n) const {
    if (fd_ < 0) return -1;
    static_assert(sizeof(off_t) == 8, "files over 2 GiB need a 64-bit off_t");
    std::size_t got = 0;
    while (got < n) {
        // pread leaves the descriptor's own offset alone, which lets several threads read at once.
        // It may return less than asked, so the loop goes on until n bytes or the end: 20 bytes
        // asked at offset 90 of a 100-byte file return 10.
        const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

SpillFile::SpillFile(const std::string& folder) {
    std::string name = folder + "/veltrax-XXXXXX.spill";
    // The 6 is the length of ".spill", which follows the X's. The call writes the chosen letters
    // into name itself, so the unlink below removes the file really made; its contents live on
    // until fd_ is closed.
    const int fd = ::mkostemps(name.data(), 6, O_CLOEXEC);
    if (fd < 0) return;
    ::unlink(name.c_str());
    fd_ = fd;
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SpillFile::is_open() const { return fd_ >= 0; }

bool SpillFile::write_at(std::uint64_t offset, const void* bytes, std::size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, so one is set here for error_text() to report.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        offset += static_cast<std::uint64_t>(w);
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void* SpillFile::map(std::uint64_t offset, std::size_t bytes) {
    // MAP_SHARED ties the pages to the file: they show what write_at wrote, and changes made
    // through them reach the file. A private mapping would lose those changes in forget_pages.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
    return p == MAP_FAILED ? nullptr : p;
}

void SpillFile::unmap(void* at, std::size_t bytes) {
    if (at) ::munmap(at, bytes);
}

void SpillFile::forget_pages(void* at, std::size_t bytes) {
    // A shared mapping of a file: the pages leave this process, their contents stay in the file.
    if (at) ::madvise(at, bytes, MADV_DONTNEED);
}

void SpillFile::truncate() {
    if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
        // The room stays taken until the process ends; the file is still right to write again.
    }
}

std::size_t SpillFile::map_granularity() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

std::string SpillFile::error_text() { return std::strerror(errno); }

std::tm local_time(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

bool sync_to_disk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

const char* null_device() { return "/dev/null"; }

namespace {

// A file that cannot be opened gives an empty string, which cpus_of_quota takes as no limit.
std::string first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The CPU quota of this process's cgroup, v2 or v1; 0 for none.
std::size_t cgroup_cpus() {
    std::ifstream self("/proc/self/cgroup");
    for (std::string line; std::getline(self, line);) {
        // "0::/path" (v2), or "N:cpu,cpuacct:/path" (v1).
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        // For "4:cpu,cpuacct:/a" the colons are at 1 and 13, giving "cpu,cpuacct" and "/a".
        // Searching for only two colons keeps any further ones in the path.
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        if (controllers.empty()) {
            // Climbs from the process's own group towards the root and takes the first quota
            // found: /sys/fs/cgroup/a/b, then /sys/fs/cgroup/a, then /sys/fs/cgroup. A path of "/"
            // is dropped so that the text equals the root exactly, which is what ends the loop.
            for (std::string dir = "/sys/fs/cgroup" + (path == "/" ? "" : path);; dir.resize(dir.rfind('/'))) {
                if (const std::size_t n = cpus_of_quota(first_line(dir + "/cpu.max"))) return n;
                if (dir == "/sys/fs/cgroup") break;
            }
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            // The commas put around both texts make "cpu" match only as a whole name, not inside
            // "cpuset" or "cpuacct". The controller may be mounted under either of these folders.
            for (const std::string base : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                const std::string dir = base + (path == "/" ? "" : path);
                const std::string quota = first_line(dir + "/cpu.cfs_quota_us");
                // An empty line means this folder has no such file, and the next is tried. A line
                // of "-1" is an answer: no limit, returned as 0.
                if (!quota.empty()) return cpus_of_quota(quota + " " + first_line(dir + "/cpu.cfs_period_us"));
            }
        }
    }
    return 0;
}

}  // namespace

std::size_t usable_cpus() {
    std::size_t n = 0;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<std::size_t>(CPU_COUNT(&set));
    // The quota can lower the count but not raise it: 16 CPUs with a quota of 2 give 2, with a
    // quota of 32 still 16. If the affinity is unknown (n is 0), the quota stands alone.
    if (const std::size_t quota = cgroup_cpus(); quota > 0 && (n == 0 || quota < n)) n = quota;
#endif
    if (n == 0) n = std::thread::hardware_concurrency();
    return std::max<std::size_t>(n, 1);
}

#endif

PositionalFile::~PositionalFile() { close(); }

// The member's initializer has already made this object not open, so the assignment's close() does
// nothing before it takes over other's file.
PositionalFile::PositionalFile(PositionalFile&& other) noexcept {
    *this = std::move(other);
}

PositionalFile& PositionalFile::operator=(PositionalFile&& other) noexcept {
    // Without this test, moving an object onto itself would close its own file.
    if (this != &other) {
        close();
#ifdef _WIN32
        handle_ = std::exchange(other.handle_, nullptr);
#else
        // other is left at -1, so its destructor does not close the descriptor now owned here.
        fd_ = std::exchange(other.fd_, -1);
#endif
    }
    return *this;
}

std::string clock_text(const std::tm& tm) {
    static constexpr char days[] = "SunMonTueWedThuFriSat", months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char buf[64];
    // An index out of range would point outside the packed names, so it falls back to the first
    // name. Each name is three letters: month 3 starts at byte 9, "Apr".
    const int d = tm.tm_wday >= 0 && tm.tm_wday < 7 ? tm.tm_wday : 0, m = tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0;
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days + 3 * d, months + 3 * m, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
    return buf;
}

std::size_t cpus_of_quota(std::string_view text) {
    std::uint64_t quota = 0, period = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    auto [q_end, q_err] = std::from_chars(p, end, quota);
    // A quota with no period after it also ends here, before q_end + 1 could step past the end.
    if (q_err != std::errc() || q_end == end || *q_end != ' ') return 0;  // "max", "-1": no limit
    auto [r_end, r_err] = std::from_chars(q_end + 1, end, period);
    if (r_err != std::errc() || quota == 0 || period == 0) return 0;
    // Rounds up: "150000 100000" gives 249999 / 100000 = 2, and any quota under one period gives
    // 1, not the 0 that means no limit.
    return static_cast<std::size_t>((quota + period - 1) / period);
}

Wide128 Wide128::product(std::uint64_t a, std::uint64_t b) {
    // Long multiplication with 32-bit halves as digits, since each partial product fits 64 bits.
    // middle adds three values below 2^32, so it cannot overflow, and its upper half is the carry
    // into hi. With a and b both 2^64 - 1, middle is 2^32, lo is 1 and hi is 2^64 - 2.
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

Wide128 Wide128::bit(int k) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the two cases: k = 70 sets bit 6
    // of hi.
    if (k >= 64) return {std::uint64_t{1} << (k - 64), 0};
    return {0, std::uint64_t{1} << k};
}

Wide128 Wide128::operator>>(int k) const {
    // Needed for the last line, where k = 0 would shift hi by 64, which is undefined. For k from 1
    // to 63 the low k bits of hi move to the top of lo: {1, 0} >> 4 gives lo = 2^60.
    if (k == 0) return *this;
    if (k >= 64) return {0, hi >> (k - 64)};
    return {hi >> k, (lo >> k) | (hi << (64 - k))};
}

}  // namespace vx
