#pragma once
// Products of a data set's samples as they are corrected now. In casts the meter's a and c after
// the water blank and the scattering correction stand in for the particulate spectra the
// products are defined on; the methods say so.

#include "products.h"

class VXH_Data;

namespace vx::core {

ProductColumns products_of(const VXH_Data& d, const ProductChoice& choice);

}  // namespace vx::core
