#pragma once
// An output file written beside its target and renamed over it only when complete, so that a
// failure never leaves a half-written file behind. The file beside the target is made afresh
// under a name no one can guess, never through a link someone left there, and takes the mode of
// the file it replaces. A target that exists and is not a regular file (a pipe, /dev/null) is
// written in place.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace vx {

// The temporary file beside a target, by itself: for a writer that writes through a library of
// its own (the NetCDF files), which is given written_path().
class TempBeside {
public:
    // Throws the writers' text, with a second line that names the target and the system's
    // reason, when the file cannot be made.
    explicit TempBeside(const std::string& target);
    // Removes the file unless it was committed or kept.
    ~TempBeside();
    TempBeside(const TempBeside&) = delete;
    TempBeside& operator=(const TempBeside&) = delete;

    int fd() const { return fd_; }
    // Where the bytes go until commit.
    const std::string& written_path() const { return temp_; }
    // The name the caller gave.
    const std::string& target() const { return given_; }
    bool in_place() const { return direct_; }
    // Closes the descriptor; the file stays.
    bool close_fd();
    // Closes the file and moves it into place. Throws the text of a failed write.
    void commit();
    // Closes the file and leaves it under its temporary name, which it returns (the target's
    // once committed).
    std::string keep_partial();
    // A recording that cannot be repeated: a signal that ends the program leaves this file
    // where it is instead of removing it.
    void keep_if_interrupted();

private:
    std::string given_, target_, temp_;
    int fd_ = -1;
    int slot_ = -1;  // in the list a signal's handler removes
    bool done_ = false;
    bool direct_ = false;
    void forget();
};

class OutFile {
public:
    // Throws the writers' text when the file cannot be created.
    explicit OutFile(const std::string& target);
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    std::ostream& stream() { return *out_; }
    // About `bytes` more are coming: the file takes its room on the disk now where the system
    // can, since a large file is written faster into room it already has. Room left over goes
    // back when the file is committed or kept.
    void expect(std::uint64_t bytes);
    // The file the bytes go to until commit: the temporary one beside the target.
    const std::string& written_path() const { return file_.written_path(); }
    // Hands what is buffered to the system; false when the file can no longer be written.
    bool flush();
    // Flushes, checks that every byte reached the disk and moves the file into place.
    void commit();
    // Closes the file unfinished and leaves it where it is, under the temporary name, and returns
    // that name (the target's, once committed): part of a recording that cannot be repeated is
    // better than none.
    std::string keep_partial();
    // See TempBeside.
    void keep_if_interrupted() { file_.keep_if_interrupted(); }

private:
    class Buffer;
    TempBeside file_;
    std::unique_ptr<Buffer> buf_;
    std::unique_ptr<std::ostream> out_;
    bool done_ = false;
    bool expected_ = false;
    // Gives back the room expect took beyond what was written.
    void trim() const;
};

// Raised when a write fails part way (a full disk, a removed drive); with the system's error
// number, a second line names the file and the reason.
[[noreturn]] void throw_write_failed(const std::string& path, int err = 0);

// From now on SIGINT, SIGTERM and SIGHUP remove every temporary file not yet committed (and so
// give back the room it took) before the program ends as the signal would end it. A signal the
// program was started to ignore stays ignored. For a program's entry; a command that catches
// these signals itself (the logger) takes them over.
void remove_partial_files_on_signals();

}  // namespace vx
