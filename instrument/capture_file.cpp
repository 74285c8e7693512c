/*
 * Seeks to the end and back once for the size, then hands out bytes in file order; a failed open,
 * a short read and a close each set the end flag.
 */
#include "capture_file.h"

namespace vx::instrument {

CaptureFile::CaptureFile(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (!file_) {
        end_ = true;
        return;
    }
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long size = std::ftell(file_);
        size_ = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    std::fseek(file_, 0, SEEK_SET);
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

}  // namespace vx::instrument
