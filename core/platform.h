#pragma once
// The few system calls the core and the layers above need, behind functions of our own, so the
// same code builds on Linux, macOS and Windows. Standard C++ covers the rest (std::filesystem
// for sizes and names, utc_time.h for calendar time in UTC).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vx {

// The last `c` in the n bytes from p, or nullptr (memrchr, which Windows and macOS lack).
const char* find_last(const char* p, char c, std::size_t n);

// A file read by position, from several threads at once; reading moves no shared place, so
// it may sit beside a stream on the same file. Opens its own descriptor (handle on Windows).
class PositionalFile {
public:
    PositionalFile() = default;
    explicit PositionalFile(const std::string& path);
    ~PositionalFile();
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;
    PositionalFile(PositionalFile&& other) noexcept;
    PositionalFile& operator=(PositionalFile&& other) noexcept;

    bool is_open() const;
    // Up to n bytes from `offset` (64-bit on every system: files over 2 GiB), fewer only at the
    // end of the file; -1 when the file cannot be read.
    long long read_at(std::uint64_t offset, char* to, std::size_t n) const;

private:
    void close();
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// A file of this process alone for what memory need not hold: made in `folder` and taken off
// its name at once (Windows: deleted when closed), so nobody else opens it and the system takes
// its room back when the process ends, however it ends. What is written to it is read back
// through mappings of the file into memory, whose pages the system brings in and drops itself.
class SpillFile {
public:
    // is_open() says whether the file could be made; errno (the last error on Windows) says why.
    explicit SpillFile(const std::string& folder);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    bool is_open() const;
    // Writes n bytes at offset; false, with the reason in error_text(), when it cannot (a full disk).
    bool write_at(std::uint64_t offset, const void* bytes, std::size_t n);
    // Maps `bytes` bytes from offset (a multiple of map_granularity()) for reading and writing;
    // nullptr when it cannot. Only what was written may be read through it.
    void* map(std::uint64_t offset, std::size_t bytes);
    static void unmap(void* at, std::size_t bytes);
    // The pages of a mapping this process read go back to the system (what they hold stays in
    // the file): a pass over a whole run leaves no gigabytes counted as the program's own.
    static void forget_pages(void* at, std::size_t bytes);
    // Gives the file's room back: it is empty again. Nothing may be mapped then.
    void truncate();
    static std::size_t map_granularity();
    // The system's words for the last failure: "No space left on device".
    static std::string error_text();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// The local time of t (localtime_r, localtime_s on Windows): a file's name stamped with the
// hour the user sees. For UTC use utc_time.h.
std::tm local_time(std::time_t t);

// asctime's text of tm ("Mon Jan  4 14:20:54 2027\n"), without its buffer shared by every thread.
std::string clock_text(const std::tm& tm);

// Moves the file from over to (which may exist), at once: rename, MoveFileEx on Windows, whose
// rename refuses a target that exists. False, with errno set, when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Asks the system to put what was written to the file at `path` on the disk (fsync,
// FlushFileBuffers); false when it cannot.
bool sync_to_disk(const std::string& path);

// The CPUs this process may use: those of its affinity mask (taskset, a batch scheduler's
// binding), and no more than its cgroup's CPU quota allows (a container); at least 1.
std::size_t usable_cpus();
// The CPUs a cgroup's quota gives, rounded up: cgroup v2's cpu.max ("150000 100000", "max
// 100000") or v1's quota and period ("-1" for none) as one text "QUOTA PERIOD"; 0 for no limit.
std::size_t cpus_of_quota(std::string_view quota_and_period);

// The system's empty device: "/dev/null", "NUL" on Windows.
const char* null_device();

// Whether the standard stream fd (0, 1, 2) is a terminal a person watches.
bool is_terminal(int fd);

#ifdef _WIN32
// A UTF-8 name as the wide characters the Windows calls take.
std::wstring to_wide(const std::string& utf8);
#endif

// The product of two 64-bit numbers, 128 bits wide, with the few operations the number
// formatting needs; for compilers without a 128-bit integer (MSVC).
struct Wide128 {
    std::uint64_t hi = 0, lo = 0;
    static Wide128 product(std::uint64_t a, std::uint64_t b);
    static Wide128 bit(int k);  // 2^k, 0 <= k < 128
    Wide128 operator>>(int k) const;
    Wide128 operator&(const Wide128& m) const { return {hi & m.hi, lo & m.lo}; }
    Wide128 operator-(std::uint64_t v) const { return {hi - (lo < v ? 1 : 0), lo - v}; }
    friend bool operator==(const Wide128&, const Wide128&) = default;
    friend bool operator<(const Wide128& a, const Wide128& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
    friend bool operator>(const Wide128& a, const Wide128& b) { return b < a; }
};

}  // namespace vx
