/*
 * Lines and blocks come from one growing buffer, filled from a file or from memory, in which
 * [pos_, end_) is read but not yet handed out. next and next_block look for a line end in that
 * stretch and call fill when they need more; fill moves the stretch to the front, which ends the
 * life of views given out before. read_at goes through positional_ and leaves this state alone,
 * and line_start_at builds on it to find where a piece of a file can begin.
 */
#include "line_reader.h"

#include "error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

// The fuzz build reads in small pieces, so that its short inputs also cross refills and
// growth of the buffer.
#ifndef VELTRAX_LINE_BUFFER_BYTES
#define VELTRAX_LINE_BUFFER_BYTES (1 << 22)
#endif

namespace {
// The buffer starts small and doubles at each refill up to its full size: a reader that only
// wants a file's first lines (a header, a check of what a file is) reads a few kilobytes of it,
// not four megabytes.
constexpr std::size_t first_buffer_bytes = std::min<std::size_t>(std::size_t{1} << 16, VELTRAX_LINE_BUFFER_BYTES);
}  // namespace

namespace vx::core {

std::string input_problem(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty()) return "No file was named.";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) return path + ": " + ec.message();
    if (fs::is_regular_file(st)) return {};
    // Opening a pipe waits for a writer, and a device such as /dev/zero never ends.
    const char* what = fs::is_directory(st) ? "is a folder, not a file"
                       : fs::is_fifo(st)    ? "is a named pipe, not a regular file"
                       : fs::is_character_file(st) || fs::is_block_file(st) ? "is a device, not a regular file"
                                                                            : "is not a regular file";
    return path + ": " + what;
}

}  // namespace vx::core

LineReader::LineReader(const std::string& path) {
    namespace fs = std::filesystem;
    why_ = vx::core::input_problem(path);
    if (!why_.empty()) return;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        why_ = path + ": " + std::strerror(errno);
        return;
    }
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(path, ec);
    // Reading does not depend on the size, so a failure to get it is not a failure to open.
    size_ = ec ? 0 : static_cast<std::uint64_t>(bytes);
    positional_ = vx::PositionalFile(path);
    buf_.resize(first_buffer_bytes);
}

void LineReader::line_too_long(std::uint64_t offset) const {
    // Counted only now: the number is wanted for this message alone.
    std::uint64_t line = 1;
    std::vector<char> piece(std::size_t{1} << 16);
    // Two line ends before the offset make the refused line number 3. line_no_ will not do for a
    // file, since next_block and reads by position leave it unchanged. A failed read only ends the
    // counting early; the error is thrown all the same.
    for (std::uint64_t at = 0; reads_file() && at < offset;) {
        const long long got =
            read_at(at, piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), offset - at)));
        if (got <= 0) break;
        line += static_cast<std::uint64_t>(std::count(piece.data(), piece.data() + got, '\n'));
        at += static_cast<std::uint64_t>(got);
    }
    if (!reads_file()) line = line_no_ + 1;
    throw vx::Error("Line " + std::to_string(line) +
                    " is longer than 16 MB, which no line of a data file is; the file was not read.");
}

LineReader::LineReader(Memory, std::string_view bytes) : from_memory_(true), memory_(bytes), size_(bytes.size()) {
    buf_.resize(first_buffer_bytes);
}

LineReader LineReader::of_bytes(std::string_view bytes) { return LineReader(Memory{}, bytes); }

LineReader::~LineReader() {
    if (file_) std::fclose(file_);
}

bool LineReader::fill() {
    if (eof_ || !is_open()) return false;
    // The unread rest, often the start of a line, moves to the front so that the new bytes join it
    // without a break.
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // With the default size, the first refill makes 128 KB of the initial 64 KB, and later ones
    // double it up to 4 MB. Beyond that it grows only when unread bytes fill it: with no room
    // left, the read would return 0 and be taken for the end.
    if (end_ == buf_.size() || buf_.size() < VELTRAX_LINE_BUFFER_BYTES) buf_.resize(buf_.size() * 2);
    std::size_t got;
    if (from_memory_) {
        got = std::min(memory_.size(), buf_.size() - end_);
        std::memcpy(buf_.data() + end_, memory_.data(), got);
        memory_.remove_prefix(got);
    } else {
        got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
        // A file that fails part way must not read as one that ends there.
        if (got == 0 && std::ferror(file_)) read_failed();
    }
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

bool LineReader::next(std::string_view& line) {
    if (!is_open()) return false;
    // Remembers how far the search has come, so a line that spans several refills is not searched
    // from its start each time.
    std::size_t scan_from = pos_;
    for (;;) {
        // Fetched anew in each round, because fill may have moved the buffer to other memory.
        const char* base = buf_.data();
        const void* nl = scan_from < end_ ? std::memchr(base + scan_from, '\n', end_ - scan_from) : nullptr;
        if (nl) {
            std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
            std::size_t len = at - pos_;
            if (len > 0 && base[pos_ + len - 1] == '\r') --len;
            line = std::string_view(base + pos_, len);
            // Counts the dropped line end too: "ab\r\n" gives a line of 2 characters but 4 bytes
            // consumed.
            consumed_ += at + 1 - pos_;
            pos_ = at + 1;
            ++line_no_;
            return true;
        }
        // Kept as a length, not a position, because fill shifts pos_ to 0.
        std::size_t scanned = end_ - pos_;
        if (scanned >= vx::core::max_line_bytes) line_too_long(consumed_);
        if (!fill()) {
            // A last line without a line feed is still handed out, while a file that ends in one
            // yields no extra empty line.
            if (pos_ == end_) return false;
            std::size_t len = end_ - pos_;
            if (buf_[pos_ + len - 1] == '\r') --len;
            line = std::string_view(buf_.data() + pos_, len);
            consumed_ += end_ - pos_;
            pos_ = end_;
            ++line_no_;
            return true;
        }
        scan_from = pos_ + scanned;
    }
}

std::string_view LineReader::next_or_empty() {
    std::string_view l;
    if (!next(l)) return {};
    return l;
}

bool LineReader::next_block(std::string_view& block, std::size_t max_bytes) {
    if (!is_open()) return false;
    for (;;) {
        const char* base = buf_.data();
        if (pos_ < end_) {
            std::size_t span = std::min(end_ - pos_, max_bytes);
            // The last line end within max_bytes is preferred; failing that, the first one after
            // it, so a block exceeds the limit only to complete a single line. For "ab\ncd\n",
            // limits of 5 and of 2 both give "ab\n".
            const char* nl = vx::find_last(base + pos_, '\n', span);
            if (!nl) nl = static_cast<const char*>(std::memchr(base + pos_ + span, '\n', end_ - pos_ - span));
            if (!nl && end_ - pos_ >= vx::core::max_line_bytes) line_too_long(consumed_);
            if (nl) {
                std::size_t stop = static_cast<std::size_t>(nl - base) + 1;
                block = std::string_view(base + pos_, stop - pos_);
                consumed_ += stop - pos_;
                pos_ = stop;
                return true;
            }
        }
        if (!fill()) {
            if (pos_ == end_) return false;
            // What remains at the end has no line feed within reach of the search above, so it
            // goes out as it is.
            block = std::string_view(buf_.data() + pos_, end_ - pos_);
            consumed_ += end_ - pos_;
            pos_ = end_;
            return true;
        }
    }
}

long long LineReader::read_at(std::uint64_t offset, char* to, std::size_t n) const {
    if (!file_) return -1;
    return positional_.read_at(offset, to, n);
}

void LineReader::skip_rest() {
    // The larger value is taken so that the count never runs backwards, as it would where the size
    // is unknown and stands at 0.
    consumed_ = std::max(consumed_, size_);
    pos_ = end_;
    eof_ = true;
}

void LineReader::read_failed() { throw vx::Error("The file could not be read to its end."); }

std::uint64_t line_start_at(const LineReader& in, std::uint64_t at, std::uint64_t to) {
    if (at == 0) return 0;
    char piece[1 << 16];
    // The search starts one byte early, so a place that already begins a line is found as itself.
    // In "ab\ncd\n", at = 3 sees the line feed at 2 and returns 3, while at = 4 returns 6.
    for (std::uint64_t pos = at - 1; pos < to;) {
        const long long got = in.read_at(pos, piece, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, to - pos)));
        if (got < 0) LineReader::read_failed();
        if (got == 0) break;
        if (const void* nl = std::memchr(piece, '\n', static_cast<std::size_t>(got)))
            return pos + static_cast<std::uint64_t>(static_cast<const char*>(nl) - piece) + 1;
        pos += static_cast<std::uint64_t>(got);
    }
    // No line starts in this stretch, or the file ends sooner: the piece that would begin here is
    // empty, and its bytes belong to the line of an earlier piece.
    return to;
}
