#pragma once
// A ".bin" capture of the meter's byte stream as a byte source: a replay reads it through the
// same reader a live run uses.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_source.h"

namespace vx::instrument {

class CaptureFile : public ByteSource {
public:
    // A file that cannot be opened reads as an empty stream.
    explicit CaptureFile(const std::string& path);
    ~CaptureFile() override;
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    std::size_t read(std::uint8_t* buffer, std::size_t capacity) override;
    bool close() override;
    bool at_end() const override { return end_; }

    // Bytes in the file when it was opened; 0 for one that could not be.
    std::uint64_t size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool end_ = false;
};

// A whole capture's bytes at once, for decoding all of it: the file mapped where the system
// can, read into memory elsewhere. A file that cannot be opened or read holds no bytes.
class CaptureBytes {
public:
    explicit CaptureBytes(const std::string& path);
    ~CaptureBytes();
    CaptureBytes(const CaptureBytes&) = delete;
    CaptureBytes& operator=(const CaptureBytes&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<std::uint8_t> read_;
};

}  // namespace vx::instrument
