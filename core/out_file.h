#pragma once
// An output file written beside its target and renamed over it only when complete, so that a
// failure never leaves a half-written file behind. A target that exists and is not a regular
// file (a pipe, /dev/null) is written in place.

#include <fstream>
#include <string>

namespace vx {

class OutFile {
public:
    // Throws the writers' text when the file cannot be created.
    explicit OutFile(const std::string& target);
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    std::ostream& stream() { return out_; }
    // Flushes, checks that every byte reached the disk and moves the file into place.
    void commit();

private:
    std::string target_, temp_;
    std::ofstream out_;
    bool done_ = false;
    bool direct_ = false;  // not a regular file: written in place
};

// Raised when a write fails part way (a full disk, a removed drive).
[[noreturn]] void throw_write_failed(const std::string& path);

}  // namespace vx
