/*
 * Keeps a growing run of bytes in chunks, so appending never moves earlier bytes. Positions count
 * from the first byte since the last clear and stay valid when leading chunks are handed over to
 * an archive: bytes before archived_ are then read from it, the rest from chunks_. size_ counts
 * both parts, capacity_ only the chunks still held.
 */
#include "byte_record.h"

#include <algorithm>
#include <cstring>

namespace vx::instrument {

namespace {

// A short test stream takes a few kilobytes; a run settles on chunks of a megabyte, so a day's
// record is a few thousand chunks and the last one wastes at most that much.
constexpr std::size_t first_chunk = std::size_t{4} << 10;
constexpr std::size_t largest_chunk = std::size_t{1} << 20;

}  // namespace

void ByteRecord::append(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (chunks_.empty() || chunks_.back().used == chunks_.back().room) {
            // Rooms double from 4 KB, so the ninth chunk is the first of 1 MB. Growth starts over
            // at 4 KB if archiving dropped every chunk.
            const std::size_t room =
                chunks_.empty() ? first_chunk : std::min(largest_chunk, 2 * chunks_.back().room);
            Chunk c;
            c.bytes.reset(new std::uint8_t[room]);  // not zeroed: every byte is written before it is read
            c.start = size_;
            c.room = room;
            chunks_.push_back(std::move(c));
            capacity_ += room;
        }
        Chunk& c = chunks_.back();
        const std::size_t k = std::min(count, c.room - c.used);
        std::memcpy(c.bytes.get() + c.used, bytes, k);
        c.used += k;
        size_ += k;
        bytes += k;
        count -= k;
    }
}

void ByteRecord::clear() {
    std::vector<Chunk>().swap(chunks_);
    size_ = 0;
    capacity_ = 0;
    archive_.reset();
    archived_ = 0;
    // Counted up rather than reset, so that the record before a clear can be told from the one
    // after it.
    ++generation_;
}

// The archive must hold everything from 0 to the new archived_, as it replaces any earlier one.
// Only full chunks go, since append still writes into a partly filled one: with full chunks ending
// at 4096 and 12288, pos 10000 drops just the first.
void ByteRecord::archive_before(std::size_t pos, std::shared_ptr<const ByteArchive> archive) {
    if (!archive) return;
    std::size_t drop = 0;
    while (drop < chunks_.size() && chunks_[drop].start + chunks_[drop].used <= pos &&
           chunks_[drop].used == chunks_[drop].room)
        ++drop;
    if (drop == 0) return;
    archive_ = std::move(archive);
    archived_ = chunks_[drop - 1].start + chunks_[drop - 1].used;
    for (std::size_t k = 0; k < drop; ++k) capacity_ -= chunks_[k].room;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(drop));
}

// from must not exceed archived_, because the subtraction is unsigned. The buffer is reused, so
// piece has to copy what it wants to keep.
void ByteRecord::read_archived(std::size_t from,
                               const std::function<void(const std::uint8_t*, std::size_t)>& piece) const {
    constexpr std::size_t step = std::size_t{1} << 20;
    std::vector<std::uint8_t> buffer(std::min(step, archived_ - from));
    while (from < archived_) {
        const std::size_t n = std::min(buffer.size(), archived_ - from);
        archive_->read(from, buffer.data(), n);
        piece(buffer.data(), n);
        from += n;
    }
}

std::uint8_t ByteRecord::archived_byte(std::size_t pos) const {
    std::uint8_t b = 0;
    archive_->read(pos, &b, 1);
    return b;
}

// Gives chunks_.size() at or past the end and 0 for an archived position. With starts 0, 4096 and
// 12288, pos 5000 gives index 1.
std::size_t ByteRecord::chunk_of(std::size_t pos) const {
    if (pos >= size_ || chunks_.empty()) return chunks_.size();
    if (pos < chunks_.front().start) return 0;
    // The last chunk whose start is at or before pos.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), pos,
                               [](std::size_t p, const Chunk& c) { return p < c.start; });
    return static_cast<std::size_t>(it - chunks_.begin()) - 1;
}

std::vector<std::uint8_t> ByteRecord::to_vector() const {
    std::vector<std::uint8_t> out;
    out.reserve(size_);
    for_each_piece(0, [&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace vx::instrument
