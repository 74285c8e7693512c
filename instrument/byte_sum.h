#pragma once
// The sum of a packet's bytes, whose low 16 bits both meters send as its checksum.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx::instrument {

// Eight bytes at a time: four 16-bit lanes gather the bytes at even and odd places and are
// folded before one could overflow.
inline std::uint32_t byte_sum(const std::uint8_t* p, std::size_t len) {
    constexpr std::uint64_t low = 0x00FF00FF00FF00FFull;
    std::uint32_t sum = 0;
    std::size_t k = 0;
    while (len - k >= 8) {
        const std::size_t words = std::min<std::size_t>((len - k) / 8, 128);  // 128 x 510 < 65536
        std::uint64_t lanes = 0;
        for (std::size_t i = 0; i < words; ++i, k += 8) {
            std::uint64_t x;
            std::memcpy(&x, p + k, 8);
            lanes += (x & low) + ((x >> 8) & low);
        }
        sum += static_cast<std::uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) +
                                          (lanes >> 48));
    }
    for (; k < len; ++k) sum += p[k];
    return sum;
}

}  // namespace vx::instrument
