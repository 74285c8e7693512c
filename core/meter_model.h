#pragma once
// The two models of the meter. Files keep their own codes on disk (the first word of a device
// file, the second line of a data file); in memory every layer speaks this one type.

#include <string_view>

namespace vx::core {

enum class MeterModel { unknown, vxh, vxn };

// "VXH" / "VXN": the model's name as the files and the messages write it.
constexpr std::string_view model_name(MeterModel m) {
    switch (m) {
    case MeterModel::vxh: return "VXH";
    case MeterModel::vxn: return "VXN";
    case MeterModel::unknown: break;
    }
    return "unknown";
}

// The letter of proposed file names: "vxh_102_...", "vxn_7_..."; x for neither.
constexpr char model_letter(MeterModel m) {
    return m == MeterModel::vxh ? 'h' : m == MeterModel::vxn ? 'n' : 'x';
}

}  // namespace vx::core
