// The long check of the data-line number format: format_g10 against printf's "%.10g" over many
// millions of doubles (a unit test runs a few hundred thousand of them):
//
//   format_check [MILLIONS]      default 20
//
// Draws in turn: any double from its bits; decimals of up to 12 places times powers of ten from
// 1e-40 to 1e11 (rounding ties and values that round up to the next power of ten); values near
// the ends of the exponent form; and neighbours (one unit in the last place either way) of all
// of these. Prints how many differ, the first few of them, and exits with 1 when any does.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "numfmt.h"

int main(int argc, char** argv) {
    const long millions = argc > 1 ? std::atol(argv[1]) : 20;
    if (millions <= 0) {
        std::fprintf(stderr, "usage: %s [MILLIONS]\n", argv[0]);
        return 2;
    }
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-40, 11), decimals(0, 12), kind(0, 3), side(-1, 1);
    long differ = 0;
    const long count = millions * 1000000;
    for (long i = 0; i < count; ++i) {
        double v = 0;
        switch (kind(rng)) {
        case 0: v = std::bit_cast<double>(bits(rng)); break;
        case 1: v = mant(rng) * std::pow(10.0, ex(rng)); break;
        case 2: {
            const double scale = std::pow(10.0, decimals(rng));
            v = std::round(mant(rng) * scale) / scale * std::pow(10.0, ex(rng));
            break;
        }
        default: v = (side(rng) + 10.0) * std::pow(10.0, ex(rng)) - 5.0 * std::pow(10.0, ex(rng) - 11); break;
        }
        const int step = side(rng);
        if (step != 0) v = std::nextafter(v, step * std::numeric_limits<double>::infinity());
        char fast[vx::num_buf], want[64];
        const std::size_t len = static_cast<std::size_t>(vx::format_g10(fast, v) - fast);
        std::snprintf(want, sizeof want, "%.10g", v);
        if (len != std::strlen(want) || std::memcmp(fast, want, len) != 0) {
            if (++differ <= 10)
                std::printf("differs: %a printf \"%s\" format_g10 \"%.*s\"\n", v, want, static_cast<int>(len), fast);
        }
    }
    std::printf("%ld doubles compared with printf's %%.10g: %ld differ\n", count, differ);
    return differ ? 1 : 0;
}
