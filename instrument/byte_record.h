#pragma once
// The record of every byte a reader received, in order: what a capture save writes and the
// recovery capture follows. A run of days holds gigabytes, so the record is kept in chunks and
// appending never moves what is stored: one contiguous array would be copied whole each time it
// outgrew its room, stalling the acquisition tick for as long as the copy takes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vx::instrument {

// Where bytes of a record already written to disk are read back from (the recovery capture).
class ByteArchive {
public:
    virtual ~ByteArchive() = default;
    // n bytes from stream position pos; throws vx::Error when they cannot be read.
    virtual void read(std::size_t pos, std::uint8_t* to, std::size_t n) const = 0;
};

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
    // The bytes before stream position pos are on disk in `archive`: the chunks wholly before it
    // go, and those bytes are read back from there. A run of weeks holds no more than a chunk
    // or two in memory.
    void archive_before(std::size_t pos, std::shared_ptr<const ByteArchive> archive);
    // Bytes held in memory; the rest of size() is read from the archive.
    std::size_t held() const { return size_ - archived_; }

    // Calls piece(data, length) for the stored bytes from position `from` to the end, in order,
    // one call per chunk touched (bytes read back from the archive come in pieces of their own).
    // Throws vx::Error when the archive cannot be read.
    template <class Piece>
    void for_each_piece(std::size_t from, Piece&& piece) const {
        if (from < archived_) {
            read_archived(from, [&](const std::uint8_t* bytes, std::size_t n) { piece(bytes, n); });
            from = archived_;
        }
        std::size_t k = chunk_of(from);
        std::size_t skip = k < chunks_.size() ? from - chunks_[k].start : 0;
        for (; k < chunks_.size(); ++k, skip = 0) {
            const Chunk& c = chunks_[k];
            if (c.used > skip) piece(c.bytes.get() + skip, c.used - skip);
        }
    }
    std::uint8_t operator[](std::size_t pos) const {
        if (pos < archived_) return archived_byte(pos);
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
    // The chunk holding position pos (at or past archived_); chunks_.size() at or past the end.
    std::size_t chunk_of(std::size_t pos) const;
    // The archived bytes from `from` up to archived_, in pieces.
    void read_archived(std::size_t from, const std::function<void(const std::uint8_t*, std::size_t)>& piece) const;
    std::uint8_t archived_byte(std::size_t pos) const;

    std::shared_ptr<const ByteArchive> archive_;
    std::size_t archived_ = 0;  // bytes before this position are read from archive_

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace vx::instrument
