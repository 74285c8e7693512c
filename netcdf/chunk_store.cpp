#include "task_pool.h"
#include "chunk_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "nc_library.h"
#include "out_file.h"

namespace vx::netcdf {

namespace {

// HDF5 prints its error stack to standard error unless told not to; our own message says it.
class QuietHdf5 {
public:
    QuietHdf5() {
        library().H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        library().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5() { library().H5Eset_auto2(H5E_DEFAULT, func_, data_); }
    QuietHdf5(const QuietHdf5&) = delete;
    QuietHdf5& operator=(const QuietHdf5&) = delete;

private:
    H5E_auto2_t func_ = nullptr;
    void* data_ = nullptr;
};

class Handle {
public:
    Handle(hid_t id, herr_t (*closer)(hid_t)) : id_(id), close_(closer) {}
    ~Handle() {
        if (id_ >= 0) close_(id_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    // Closes now, so that a failure to flush is seen.
    bool close() {
        hid_t id = id_;
        id_ = -1;
        return close_(id) >= 0;
    }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// One chunk of every matrix, compressed: bytes[m] holds size[m] bytes of its stream. The
// buffers are kept from chunk to chunk, so no fresh memory is paged in for each.
struct Slot {
    std::vector<std::vector<unsigned char>> bytes;
    std::vector<std::size_t> size;
    bool ready = false;
};

}  // namespace

Deflater::Deflater(int level) : level_(level) {
    if (deflateInit(&z_, level) != Z_OK) throw std::bad_alloc();
}

Deflater::~Deflater() { deflateEnd(&z_); }

std::size_t Deflater::compress(const unsigned char* in, std::size_t n, std::vector<unsigned char>& out) {
    constexpr std::size_t piece = 16384;
    const std::size_t bound = compressBound(static_cast<uLong>(n)) + 16 * (n / piece + 1) + 64;
    if (out.size() < bound) out.resize(bound);
    if (deflateReset(&z_) != Z_OK) fail();
    int level = level_;
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t len = std::min(piece, n - at);
        const int want = looks_like_noise(in + at, len) ? 0 : level_;
        if (want != level) {
            if (deflateParams(&z_, want, Z_DEFAULT_STRATEGY) != Z_OK) fail();
            level = want;
        }
        z_.next_in = const_cast<unsigned char*>(in + at);
        z_.avail_in = static_cast<uInt>(len);
        if (deflate(&z_, Z_NO_FLUSH) != Z_OK || z_.avail_in != 0) fail();
    }
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) fail();
    return z_.total_out;
}

bool Deflater::looks_like_noise(const unsigned char* p, std::size_t n) {
    // Every fourth byte tells well enough, at a quarter of the cost.
    constexpr std::size_t stride = 4;
    std::size_t count[256] = {};
    std::size_t taken = 0;
    for (std::size_t i = 0; i < n; i += stride, ++taken) ++count[p[i]];
    if (taken < 1024) return false;  // too few to tell: deflate
    double bits = 0.0;
    for (std::size_t c : count)
        if (c) {
            const double q = static_cast<double>(c) / static_cast<double>(taken);
            bits -= q * std::log2(q);
        }
    // Counting bytes alone, more than 7.5 of 8 bits of information per byte: deflate would save
    // a few percent of the piece at best (the lowest byte of a measured double saves about 3%)
    // for as much time as any other piece.
    return bits > 7.5;
}

void Deflater::fail() { throw Error("Compressing a chunk failed."); }

void shuffle8(const double* in, std::size_t n, unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = std::bit_cast<std::uint64_t>(in[i]);
        for (std::size_t b = 0; b < 8; ++b) out[b * n + i] = static_cast<unsigned char>(v >> (8 * b));
    }
}

void store_chunks(const std::string& path, const std::vector<Matrix>& matrices, std::size_t rows,
                  std::size_t chunk_rows, int level, const FillRows& fill, const vx::Progress& progress) {
    if (rows == 0 || chunk_rows == 0 || matrices.empty()) return;
    const QuietHdf5 quiet;
    Handle file(library().H5Fopen(path.c_str(), hdf5_read_write, H5P_DEFAULT), library().H5Fclose);
    if (file.get() < 0) throw_write_failed(path);
    std::vector<std::unique_ptr<Handle>> sets;
    for (const Matrix& m : matrices) {
        sets.push_back(std::make_unique<Handle>(library().H5Dopen2(file.get(), m.name.c_str(), H5P_DEFAULT), library().H5Dclose));
        if (sets.back()->get() < 0) throw_write_failed(path);
    }

    const std::size_t chunks = (rows + chunk_rows - 1) / chunk_rows;
    const std::size_t workers =
        std::min<std::size_t>(chunks, std::clamp<std::size_t>(vx::core::thread_limit(), 1, 8));
    // Chunks compressed ahead of the one being stored, at most; this bounds the memory.
    const std::size_t window = 2 * workers;
    std::vector<Slot> slots(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, stored = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto work = [&] {
        try {
            Deflater deflater(level);
            std::vector<std::vector<double>> blocks(matrices.size());
            std::vector<double*> pointers(matrices.size());
            std::vector<unsigned char> shuffled;
            while (true) {
                std::size_t k;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= chunks || next < stored + window; });
                    if (stop || next >= chunks) return;
                    k = next++;
                }
                const std::size_t first = k * chunk_rows, count = std::min(chunk_rows, rows - first);
                for (std::size_t m = 0; m < matrices.size(); ++m) {
                    blocks[m].resize(chunk_rows * matrices[m].width);
                    pointers[m] = blocks[m].data();
                }
                fill(first, count, pointers);
                // The slot is free: the chunk a window before this one has been stored.
                Slot& slot = slots[k % window];
                slot.bytes.resize(matrices.size());
                slot.size.resize(matrices.size());
                for (std::size_t m = 0; m < matrices.size(); ++m) {
                    // The padding of the last chunk is never read; NaN, the fill value, is what
                    // HDF5 itself would store.
                    std::fill(blocks[m].begin() + static_cast<std::ptrdiff_t>(count * matrices[m].width),
                              blocks[m].end(), std::numeric_limits<double>::quiet_NaN());
                    const std::size_t n = blocks[m].size();
                    shuffled.resize(8 * n);
                    shuffle8(blocks[m].data(), n, shuffled.data());
                    slot.size[m] = deflater.compress(shuffled.data(), shuffled.size(), slot.bytes[m]);
                }
                std::lock_guard lock(mutex);
                slot.ready = true;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };

    vx::core::TaskPool pool(workers);
    std::vector<std::future<void>> running;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (auto& r : running) r.wait();
        running.clear();
    };

    try {
        for (std::size_t w = 0; w < workers; ++w) running.push_back(pool.submit(work));
        for (std::size_t k = 0; k < chunks; ++k) {
            Slot& slot = slots[k % window];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || slot.ready; });
                if (failure) std::rethrow_exception(failure);
            }
            for (std::size_t m = 0; m < matrices.size(); ++m) {
                const hsize_t offset[2] = {static_cast<hsize_t>(k * chunk_rows), 0};
                if (library().H5Dwrite_chunk(sets[m]->get(), H5P_DEFAULT, 0, offset, slot.size[m], slot.bytes[m].data()) < 0)
                    throw_write_failed(path);
            }
            {
                std::lock_guard lock(mutex);
                slot.ready = false;
                stored = k + 1;
                changed.notify_all();
            }
            if (progress && !progress(std::min(rows, (k + 1) * chunk_rows), rows)) throw Cancelled();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    for (auto& s : sets)
        if (!s->close()) throw_write_failed(path);
    if (!file.close()) throw_write_failed(path);
}

}  // namespace vx::netcdf
