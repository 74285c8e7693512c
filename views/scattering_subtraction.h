#pragma once
// What each scattering correction does to one sample, for showing side by side: a corrected
// for everything but scattering, and a after each of the three methods, all through the one
// correction pipeline (correct_one_line) with the data set's other settings.

#include <array>
#include <cstddef>
#include <vector>

#include "correction_settings.h"

class VXH_Data;

// The three methods, in the order the scattering window shows them.
inline constexpr vx::core::ScatMethod scattering_methods[] = {
    vx::core::ScatMethod::baseline, vx::core::ScatMethod::proportional, vx::core::ScatMethod::fraction};

struct ScatteringSubtraction {
    std::vector<double> wavelengths;  // the a wavelengths, nm
    std::vector<double> uncorrected;  // a without the scattering correction, 1/m
    // By method, indexed by its ScatMethod value (index 0, none, unused): a after the
    // subtraction and the term subtracted (uncorrected - after).
    std::array<std::vector<double>, 4> after;
    std::array<std::vector<double>, 4> term;
};

// Sample n of d. The data set's scattering switch and method are changed only while it runs,
// and are as they were afterwards, also when the pipeline throws (vx::Error).
ScatteringSubtraction scattering_subtraction(VXH_Data& d, std::size_t n);

// The method's name as the scattering window's section calls it.
const char* scattering_method_name(vx::core::ScatMethod method);
