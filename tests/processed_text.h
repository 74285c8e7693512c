#pragma once
// The cells of a processed text file's data line, and a double as that file prints it.

#include <string>
#include <vector>

#include "numfmt.h"

namespace vxtest {

// The cells of a line whose every value ends with a tab.
inline std::vector<std::string> tab_cells(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
        out.push_back(line.substr(from, tab - from));
    return out;
}

// %.10g in the C locale, as the data lines are written.
inline std::string g10(double v) {
    char buf[vx::num_buf];
    return std::string(buf, vx::format_g10(buf, v));
}

}  // namespace vxtest
