// The operations both readers share: device file, byte source, polling and the record of the
// stream. The model readers only frame and decode.

#include "reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>

#include "out_file.h"

parent_reader::~parent_reader() = default;

void parent_reader::load_devfile(const std::string& path) {
    ++device_loads_;
    try {
        device->load(path);
    } catch (const vx::Error& e) {
        // The nine-wavelength reader has one text for every failure; what failed follows it.
        if (model() != vx::core::MeterModel::vxn) throw;
        const std::string why = e.what();
        const std::size_t nl = why.find('\n');
        throw vx::Error("Unable to open Device File.\n" + (nl != std::string::npos ? why.substr(nl + 1) : path + ": " + why));
    } catch (const std::exception&) {
        throw vx::Error(model() == vx::core::MeterModel::vxn ? "Unable to open Device File." : "Unable to open device file.");
    }
}

void parent_reader::save_binary(const std::string& path) const {
    std::optional<vx::OutFile> file;
    try {
        file.emplace(path);
    } catch (const vx::Error& e) {
        // This command's own text first; the file and the system's reason after it.
        const std::string why = e.what();
        const std::size_t nl = why.find('\n');
        throw vx::Error("Unable to open file for saving." + (nl == std::string::npos ? std::string() : why.substr(nl)));
    }
    received.for_each_piece(0, [&](const std::uint8_t* bytes, std::size_t n) {
        file->stream().write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    });
    file->commit();
}

void parent_reader::clear_received() {
    received.clear();
    window_.reset();
    view_ = nullptr;
    window_start_ = window_size_ = window_room_ = 0;
    packets = {};
    // In place: a data set sharing the samples sees them go.
    samples.clear();
    lost_count = 0;
    packets_decoded = 0;
    checksum_failures = 0;
    missing_packets = 0;
    synced = false;
    reset_framing();
}

void parent_reader::start() {
    // The old source goes before the opener runs. If the opener throws, poll reads nothing and the
    // former run's data is still held, as only the overload clears it.
    source_.reset();
    if (!opener_) opener_ = vx::instrument::simulated_port_zero();
    start(opener_(port_number_, *device));
}

void parent_reader::start(std::unique_ptr<vx::instrument::ByteSource> source) {
    clear_received();
    source_ = std::move(source);
}

std::unique_ptr<vx::instrument::ByteSource> parent_reader::open_port() const {
    if (!opener_) return vx::instrument::simulated_port_zero()(port_number_, *device);
    return opener_(port_number_, *device);
}

void parent_reader::drop_source() {
    if (!source_) return;
    try {
        source_->close();
    } catch (const vx::Error&) {
        // A port that went away may not close cleanly; it is opened again all the same.
    }
    source_.reset();
}

void parent_reader::resume(std::unique_ptr<vx::instrument::ByteSource> source) { source_ = std::move(source); }

std::uint8_t* parent_reader::window_room(std::size_t n) {
    if (window_room_ - window_size_ < n) {
        const std::size_t room = std::max(window_size_ + n, 2 * window_room_);
        std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[room]);  // not zeroed: written before read
        if (window_size_ > 0) std::memcpy(bigger.get(), window_.get(), window_size_);
        window_ = std::move(bigger);
        view_ = window_.get();
        window_room_ = room;
    }
    return window_.get() + window_size_;
}

void parent_reader::took(std::size_t n) {
    if (n == 0) return;
    // The append must precede the size change, which moves the end it reads from; frame comes last
    // so that stream_end covers the new bytes.
    if (keep_stream) received.append(window_.get() + window_size_, n);
    window_size_ += n;
    frame();
}

std::size_t parent_reader::poll(std::size_t limit) {
    if (!source_) return 0;
    if (limit == 0) limit = poll_limit_;
    // Straight into the framing's window: no copy through a buffer of our own.
    const std::size_t got = source_->read(window_room(limit), limit);
    took(got);
    return got;
}

void parent_reader::stop() {
    // Decoding comes first, so the last packet is kept even if closing throws.
    finish();
    if (source_) source_->close();
}

void parent_reader::feed(const std::uint8_t* bytes, long count) {
    if (count <= 0 || bytes == nullptr) return;
    const auto n = static_cast<std::size_t>(count);
    std::memcpy(window_room(n), bytes, n);
    took(n);
}

void parent_reader::finish() { decode_last(); }

void parent_reader::decode_whole(const std::uint8_t* bytes, std::size_t size, std::size_t) {
    // In pieces, so the window stays small: the framing drops what it has done with.
    constexpr std::size_t piece = std::size_t{1} << 16;
    for (std::size_t at = 0; at < size; at += piece)
        feed(bytes + at, static_cast<long>(std::min(piece, size - at)));
    finish();
}

void parent_reader::lend(const std::uint8_t* bytes, std::size_t size) {
    if (keep_stream) received.append(bytes, size);
    view_ = bytes;
    window_size_ = size;
}

void parent_reader::end_lending(std::size_t from) {
    const std::uint8_t* lent = view_;
    const std::size_t start = window_start_, end = stream_end();
    from = std::clamp(from, start, end);
    view_ = window_.get();
    window_start_ = from;
    window_size_ = 0;
    if (const std::size_t rest = end - from; rest > 0) {
        std::memcpy(window_room(rest), lent + (from - start), rest);
        window_size_ = rest;
    }
}
