#pragma once
// The raw text file of a run, written as the samples arrive: beside its name through the one
// writer (out_file.h) until the run ends, when it takes its name. A signal that ends the
// program removes it (the run's bytes stay in its capture), and a write that fails leaves what
// reached the disk under the temporary name.

#include <cstddef>
#include <string>

#include "out_file.h"

class VXH_Data;

namespace vx::core {

class RawTextStream {
public:
    // Makes the file beside target and writes the raw text header of `data`. Throws the
    // writers' text, naming the file and the system's reason.
    RawTextStream(const std::string& target, VXH_Data& data);
    RawTextStream(const RawTextStream&) = delete;
    RawTextStream& operator=(const RawTextStream&) = delete;

    // The samples of `data` not yet written, as raw data lines, handed to the system. Throws
    // vx::Error when the file can no longer be written.
    void append(VXH_Data& data);
    // The samples were emptied (a scheduled save took them): the lines go on from the first
    // sample of the list.
    void restart_lines() { written_ = 0; }
    // Samples of the current list written.
    std::size_t written() const { return written_; }
    // Every byte on the disk, the file under its name. Throws the text of a failed write.
    void commit();
    // The file unfinished, left under its temporary name, which is returned.
    std::string keep_partial() { return file_.keep_partial(); }
    const std::string& target() const { return target_; }
    // Where the bytes go until commit.
    const std::string& written_path() const { return file_.written_path(); }

private:
    std::string target_;
    vx::OutFile file_;
    std::size_t written_ = 0;
};

}  // namespace vx::core
