#include "chunk_store.h"

#include <hdf5.h>
#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "out_file.h"

namespace vx::netcdf {

namespace {

// HDF5 prints its error stack to standard error unless told not to; our own message says it.
class QuietHdf5 {
public:
    QuietHdf5() {
        H5Eget_auto2(H5E_DEFAULT, &func_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5() { H5Eset_auto2(H5E_DEFAULT, func_, data_); }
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

struct Compressor {
    libdeflate_compressor* c;
    explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {
        if (!c) throw std::bad_alloc();
    }
    ~Compressor() { libdeflate_free_compressor(c); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

// One chunk of every matrix, compressed.
struct Slot {
    std::vector<std::vector<unsigned char>> bytes;
    bool ready = false;
};

}  // namespace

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
    Handle file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
    if (file.get() < 0) throw_write_failed(path);
    std::vector<std::unique_ptr<Handle>> sets;
    for (const Matrix& m : matrices) {
        sets.push_back(std::make_unique<Handle>(H5Dopen2(file.get(), m.name.c_str(), H5P_DEFAULT), H5Dclose));
        if (sets.back()->get() < 0) throw_write_failed(path);
    }

    const std::size_t chunks = (rows + chunk_rows - 1) / chunk_rows;
    const std::size_t workers =
        std::min<std::size_t>(chunks, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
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
            Compressor comp(level);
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
                    // The padding of the last chunk is never read; NaN, the fill value, is what
                    // HDF5 itself would store.
                    blocks[m].assign(chunk_rows * matrices[m].width, std::numeric_limits<double>::quiet_NaN());
                    pointers[m] = blocks[m].data();
                }
                fill(first, count, pointers);
                std::vector<std::vector<unsigned char>> out(matrices.size());
                for (std::size_t m = 0; m < matrices.size(); ++m) {
                    const std::size_t n = blocks[m].size();
                    shuffled.resize(8 * n);
                    shuffle8(blocks[m].data(), n, shuffled.data());
                    out[m].resize(libdeflate_zlib_compress_bound(comp.c, shuffled.size()));
                    const std::size_t size =
                        libdeflate_zlib_compress(comp.c, shuffled.data(), shuffled.size(), out[m].data(), out[m].size());
                    if (size == 0) throw Error("Compressing a chunk of " + matrices[m].name + " failed.");
                    out[m].resize(size);
                }
                std::lock_guard lock(mutex);
                slots[k % window].bytes = std::move(out);
                slots[k % window].ready = true;
                changed.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
            changed.notify_all();
        }
        for (auto& t : pool) t.join();
        pool.clear();
    };

    try {
        for (std::size_t k = 0; k < chunks; ++k) {
            std::vector<std::vector<unsigned char>> bytes;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || slots[k % window].ready; });
                if (failure) std::rethrow_exception(failure);
                bytes = std::move(slots[k % window].bytes);
                slots[k % window].ready = false;
            }
            for (std::size_t m = 0; m < matrices.size(); ++m) {
                const hsize_t offset[2] = {static_cast<hsize_t>(k * chunk_rows), 0};
                if (H5Dwrite_chunk(sets[m]->get(), H5P_DEFAULT, 0, offset, bytes[m].size(), bytes[m].data()) < 0)
                    throw_write_failed(path);
            }
            {
                std::lock_guard lock(mutex);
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
