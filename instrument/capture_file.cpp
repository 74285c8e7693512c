#include "capture_file.h"

#include <filesystem>
#include <system_error>

#include "heap_hint.h"
#include "line_reader.h"

#if defined(__unix__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vx::instrument {

CaptureFile::CaptureFile(const std::string& path)
    : file_(vx::core::input_problem(path).empty() ? std::fopen(path.c_str(), "rb") : nullptr) {
    if (!file_) {
        end_ = true;
        return;
    }
    // The size in 64 bits: ftell's long is 32 on Windows.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    size_ = ec ? 0 : static_cast<std::uint64_t>(size);
}

CaptureFile::~CaptureFile() { close(); }

std::size_t CaptureFile::read(std::uint8_t* buffer, std::size_t capacity) {
    if (!file_ || !buffer || capacity == 0) return 0;
    const std::size_t got = std::fread(buffer, 1, capacity, file_);
    // A file that exactly fills the buffer is not at its end yet; the next read gives 0 and sets
    // the flag.
    if (got < capacity) end_ = true;
    return got;
}

bool CaptureFile::close() {
    end_ = true;
    if (!file_) return false;
    std::fclose(file_);
    file_ = nullptr;
    return true;
}

#if defined(__unix__)
namespace {

// A capture that is not in the page cache is read in here, in order: the decoding's threads
// each start at another place in it, and reading a file from that many places at once takes
// several times as long as reading it through. One that is there is left to them.
void read_in_unless_cached(void* at, std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((size + page - 1) / page);
    if (::mincore(at, size, resident.data()) == 0) {
        std::size_t in = 0;
        for (unsigned char r : resident) in += r & 1;
        if (in >= resident.size() - resident.size() / 16) return;
    }
#ifdef MADV_POPULATE_READ
    if (::madvise(at, size, MADV_POPULATE_READ) == 0) return;
#endif
    ::madvise(at, size, MADV_WILLNEED);
}

}  // namespace
#endif

CaptureBytes::CaptureBytes(const std::string& path) {
    // A pipe or a device holds no capture: waiting on one would hold the program for good.
    if (!vx::core::input_problem(path).empty()) return;
#if defined(__unix__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            data_ = static_cast<const std::uint8_t*>(at);
            size_ = size;
            mapped_ = true;
            read_in_unless_cached(at, size);
        }
    }
    ::close(fd);
    if (mapped_) return;
#endif
    // Elsewhere, or where the file cannot be mapped (a pipe, a device): read whole.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t piece[1 << 16];
        for (std::size_t got; (got = std::fread(piece, 1, sizeof piece, f)) > 0;) read_.insert(read_.end(), piece, piece + got);
        std::fclose(f);
        data_ = read_.data();
        size_ = read_.size();
    }
}

CaptureBytes::~CaptureBytes() {
#if defined(__unix__)
    if (!mapped_) return;
    // Unmapping a large capture page by page takes as long as a fair part of decoding it.
    vx::release_pages(const_cast<std::uint8_t*>(data_), size_);
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
}

}  // namespace vx::instrument
