#pragma once
// Failures of the processing core carry only a text that the caller shows as it stands.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vx {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

// Raised when a progress callback asked to stop; callers usually say nothing.
class Cancelled : public Error {
public:
    Cancelled() : Error("Cancelled.") {}
};

// Long operations report (done, total) and stop when the callback returns false.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

}  // namespace vx
