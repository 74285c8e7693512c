#pragma once
// The record of every byte a reader received, in order: what a capture save writes and the
// recovery capture follows. A run of days holds gigabytes, so the record is kept in chunks and
// appending never moves what is stored: one contiguous array would be copied whole each time it
// outgrew its room, stalling the acquisition tick for as long as the copy takes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx::instrument {

class ByteRecord {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes the chunks have room for, used or not.
    std::size_t capacity() const { return capacity_; }
    // Counts the clears: a follower that remembers how much it took tells a record emptied and
    // filled again from one that only grew.
    std::uint64_t generation() const { return generation_; }

    void append(const std::uint8_t* bytes, std::size_t count);
    // Forgets every byte and gives the chunks back.
    void clear();

    // Calls piece(data, length) for the stored bytes from position `from` to the end, in order,
    // one call per chunk touched.
    template <class Piece>
    void for_each_piece(std::size_t from, Piece&& piece) const {
        std::size_t k = chunk_of(from);
        std::size_t skip = k < chunks_.size() ? from - chunks_[k].start : 0;
        for (; k < chunks_.size(); ++k, skip = 0) {
            const Chunk& c = chunks_[k];
            if (c.used > skip) piece(c.bytes.get() + skip, c.used - skip);
        }
    }
    std::uint8_t operator[](std::size_t pos) const {
        const Chunk& c = chunks_[chunk_of(pos)];
        return c.bytes[pos - c.start];
    }
    // A copy in one array: for tests and small records.
    std::vector<std::uint8_t> to_vector() const;

private:
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t start = 0;  // stream position of bytes[0]
        std::size_t used = 0;
        std::size_t room = 0;
    };
    // The chunk holding position pos; chunks_.size() at or past the end.
    std::size_t chunk_of(std::size_t pos) const;

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace vx::instrument
