#pragma once
// The quality flags of a data set's samples as they are corrected now (the scattering
// correction's near-infrared test runs only when that correction is on).

#include "qc.h"

class VXH_Data;

namespace vx::core {

QcResult run_qc(const VXH_Data& d, const QcConfig& config = {});

}  // namespace vx::core
