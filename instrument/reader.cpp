// The operations both readers share: device file, byte source, polling and the record of the
// stream. The model readers only frame and decode.

#include "reader.h"

#include <array>
#include <exception>
#include <optional>

#include "out_file.h"

parent_reader::~parent_reader() = default;

void parent_reader::load_devfile(const std::string& path) {
    try {
        device->load(path);
    } catch (const vx::Error&) {
        throw;
    } catch (const std::exception&) {
        throw vx::Error("Unable to open device file.");
    }
}

void parent_reader::save_binary(const std::string& path) const {
    std::optional<vx::OutFile> file;
    try {
        file.emplace(path);
    } catch (const vx::Error&) {
        throw vx::Error("Unable to open file for saving.");
    }
    file->stream().write(reinterpret_cast<const char*>(received.data()), static_cast<std::streamsize>(received.size()));
    file->commit();
}

void parent_reader::clear_received() {
    received = {};
    packets = {};
    // In place: a data set sharing the samples sees them go.
    samples.clear();
    lost_count = 0;
    packets_decoded = 0;
    synced = false;
    reset_framing();
}

void parent_reader::start() {
    source_.reset();
    if (!opener_) opener_ = vx::instrument::simulated_port_zero();
    start(opener_(port_number_, *device));
}

void parent_reader::start(std::unique_ptr<vx::instrument::ByteSource> source) {
    clear_received();
    source_ = std::move(source);
}

std::size_t parent_reader::poll(std::size_t limit) {
    if (!source_) return 0;
    if (limit == 0) limit = poll_limit_;
    // Straight into the record of the stream: no copy through a buffer of our own.
    const std::size_t had = received.size();
    grow_for(received, limit);
    received.resize(had + limit);
    std::size_t got = 0;
    try {
        got = source_->read(received.data() + had, limit);
    } catch (...) {
        received.resize(had);
        throw;
    }
    received.resize(had + got);
    if (got > 0) frame();
    return got;
}

void parent_reader::stop() {
    finish();
    if (source_) source_->close();
}

void parent_reader::feed(const std::uint8_t* bytes, long count) {
    if (count <= 0 || bytes == nullptr) return;
    append_received(bytes, static_cast<std::size_t>(count));
    frame();
}

void parent_reader::finish() { decode_last(); }
