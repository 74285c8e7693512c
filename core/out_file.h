#pragma once
// An output file written beside its target and renamed over it only when complete, so that a
// failure never leaves a half-written file behind. A target that exists and is not a regular
// file (a pipe, /dev/null) is written in place.

#include <cstdint>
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
    // About `bytes` more are coming: the file takes its room on the disk now where the system
    // can, since a large file is written faster into room it already has. Room left over goes
    // back when the file is committed or kept.
    void expect(std::uint64_t bytes);
    // The file the bytes go to until commit: the temporary one beside the target.
    const std::string& written_path() const { return temp_; }
    // Flushes, checks that every byte reached the disk and moves the file into place.
    void commit();
    // Closes the file unfinished and leaves it where it is, under the temporary name, and returns
    // that name (the target's, once committed): part of a recording that cannot be repeated is
    // better than none.
    std::string keep_partial();

private:
    std::string target_, temp_;
    std::ofstream out_;
    bool done_ = false;
    bool direct_ = false;  // not a regular file: written in place
    bool expected_ = false;
    // Gives back the room expect took beyond what was written; the file is closed.
    void trim() const;
};

// Raised when a write fails part way (a full disk, a removed drive).
[[noreturn]] void throw_write_failed(const std::string& path);

}  // namespace vx
