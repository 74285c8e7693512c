#pragma once
// The large two-dimensional variables of a NetCDF-4 file (time x wavelength), stored chunk by
// chunk. The library deflates chunks one at a time on one core, several times slower than the
// text writer; here every core shuffles and deflates chunks of its own (zlib streams, as the
// library writes them) and HDF5 stores each as it stands, in order. Readers see a plain
// NetCDF-4 variable with the shuffle and deflate filters.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "error.h"

namespace vx::netcdf {

// One variable already defined in the file: rows x width doubles, little-endian, chunked
// chunk_rows x width, with the shuffle filter then deflate, and nothing written to it yet.
struct Matrix {
    std::string name;
    std::size_t width = 0;
};

// Fills rows [first, first + count) of every matrix into blocks[m], row-major (count x width of
// matrix m). Called from several threads at once, for different rows.
using FillRows = std::function<void(std::size_t first, std::size_t count, const std::vector<double*>& blocks)>;

// Writes every chunk of the matrices into the closed file at path. Rows past the end of the
// last chunk hold NaN. Throws vx::Error (the writers' text) when HDF5 refuses, and vx::Cancelled
// when progress says stop; what fill throws goes through.
void store_chunks(const std::string& path, const std::vector<Matrix>& matrices, std::size_t rows,
                  std::size_t chunk_rows, int level, const FillRows& fill, const vx::Progress& progress = {});

// One zlib stream for a chunk, as HDF5's deflate filter writes and reads it. The low bytes of
// measured values are noise: deflating them costs most of the time and gains nothing (it even
// adds a little), so pieces that look like noise go into stored blocks of the same stream.
class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    // Writes the stream of in[0..n) to the front of out, grown when too small; its length.
    std::size_t compress(const unsigned char* in, std::size_t n, std::vector<unsigned char>& out);

private:
    static bool looks_like_noise(const unsigned char* p, std::size_t n);
    [[noreturn]] static void fail();
    z_stream z_{};
    int level_;
};

// Shuffles n 8-byte values as HDF5's shuffle filter does for a little-endian file: byte b of
// every value (b = 0 the least significant) goes to out[b * n ...]. Exposed for its test.
void shuffle8(const double* in, std::size_t n, unsigned char* out);

}  // namespace vx::netcdf
