#pragma once
// Every byte read from the meter goes to disk as it arrives, so that a crash of the program
// (or of the machine it runs on) loses at most the last tick. A marker file in the recovery
// folder names the capture and the device file it needs; a clean end removes the marker, so a
// marker found at start-up means a run that never ended.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "byte_record.h"

class RecoveryCapture {
public:
    struct Pending {
        std::string marker;   // the marker file
        std::string capture;  // the bytes read
        std::string device;   // the device file they were read with
        std::time_t started = 0;
    };

    RecoveryCapture() = default;
    ~RecoveryCapture();
    RecoveryCapture(const RecoveryCapture&) = delete;
    RecoveryCapture& operator=(const RecoveryCapture&) = delete;

    // Starts an empty capture and its marker in folder (made when missing). Throws vx::Error.
    void open(const std::string& folder, const std::string& device, std::time_t started);
    // Writes the bytes of `received` not written yet and flushes them. When `received` was
    // emptied since (a scheduled save), what it holds now is appended, however much it is.
    // Throws vx::Error when the capture can no longer be written; the capture then stops.
    void write_new(const vx::instrument::ByteRecord& received);
    // Moves the capture (beside the raw text file, say), keeping every byte and the marker's
    // word on where it is. Throws vx::Error; the capture then stays where it was.
    void move_to(const std::string& path);
    // A clean end: the capture is closed and removed with its marker.
    void finish();
    bool active() const { return file_ != nullptr; }
    const std::string& path() const { return capture_; }
    // The bytes of the record written so far (write_new), to be read back from the capture: the
    // record need not hold them (ByteRecord::archive_before). It reads them wherever the capture
    // is moved and after finish, until the last holder lets go. Null when nothing is written.
    std::shared_ptr<const vx::instrument::ByteArchive> archive() const;

    // The captures of runs that never ended, oldest first.
    static std::vector<Pending> find_pending(const std::string& folder);
    // Forgets a pending capture: removes its marker, keeps its bytes.
    static void dismiss(const Pending& pending);

private:
    void write_marker();
    void close();

    std::FILE* file_ = nullptr;
    std::string capture_, marker_, device_;
    std::time_t started_ = 0;
    std::size_t written_ = 0;  // bytes of the reader's current `received` already on disk
    std::uint64_t generation_ = 0;  // the clears of `received` seen
    std::uint64_t file_bytes_ = 0;  // bytes in the capture, of every generation
    std::uint64_t base_ = 0;        // where in it the current generation's first byte lies
    mutable std::shared_ptr<const vx::instrument::ByteArchive> archive_;
};
