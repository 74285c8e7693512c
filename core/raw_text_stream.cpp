#include "raw_text_stream.h"

#include "vxh_data.h"

namespace vx::core {

RawTextStream::RawTextStream(const std::string& target, VXH_Data& data) : target_(target), file_(target) {
    data.write_raw_header(file_.stream());
    if (!file_.flush()) vx::throw_write_failed(target_);
}

void RawTextStream::append(VXH_Data& data) {
    if (written_ > data.samples.size()) written_ = 0;
    written_ = data.write_raw_lines(file_.stream(), written_);
    // Every tick's lines reach the system: a crash of the program loses none of them.
    if (!file_.flush()) vx::throw_write_failed(target_);
}

void RawTextStream::commit() { file_.commit(); }

}  // namespace vx::core
