#pragma once
// Sample lists as users type them: 0-based indices and inclusive ranges, "12,20-29".

#include <cstddef>
#include <string_view>
#include <vector>

#include "error.h"

namespace vx {

// Throws vx::Error naming the offending item. limit (when not 0) is the number of samples.
std::vector<std::size_t> parse_sample_list(std::string_view text, std::size_t limit = 0);

}  // namespace vx
