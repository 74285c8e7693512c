#pragma once
// Reads a text file line by line in large blocks. Lines may be of any length; a line ends at a
// line feed, and a carriage return before it is dropped.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace vx::core {
// Why a file given as an input is not read: "cast1.txt: No such file or directory", or one that
// is no regular file (a pipe would hold the reader for good, /dev/zero never ends). Empty for a
// regular file. Nothing is opened.
std::string input_problem(const std::string& path);
// The longest line a reader takes: no file of the meter comes near it.
inline constexpr std::size_t max_line_bytes = std::size_t{16} << 20;
}  // namespace vx::core

class LineReader {
public:
    // Only a regular file opens; open_problem says why another did not.
    explicit LineReader(const std::string& path);
    // Reads bytes already in memory, which must outlive the reader, through the same buffer
    // and in the same pieces as a file of those bytes.
    static LineReader of_bytes(std::string_view bytes);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool is_open() const { return file_ != nullptr || from_memory_; }
    // Why the file did not open: "cast1.txt: No such file or directory".
    const std::string& open_problem() const { return why_; }
    // Refuses a line longer than max_line_bytes that starts at byte `offset`: throws vx::Error
    // with its line number.
    [[noreturn]] void line_too_long(std::uint64_t offset) const;
    // The next line, valid until the following call; false at the end of the file.
    bool next(std::string_view& line);
    // The complete lines now buffered, up to about max_bytes (at least one line), line ends
    // included; at the end of the file, the rest of it; false at the end. Lines read this way
    // are not counted in line_number.
    bool next_block(std::string_view& block, std::size_t max_bytes);
    // Like next, giving an empty line at the end of the file.
    std::string_view next_or_empty();
    bool at_end() const { return eof_ && pos_ == end_; }
    // Reading a file (not bytes in memory): read_at may be used.
    bool reads_file() const { return file_ != nullptr; }
    // Up to n bytes of the file from `offset`, read by position, so that several threads may read
    // pieces of it at once; the reader's own place does not move. How many were read (fewer at
    // the end of the file), or -1 when the file could not be read.
    long long read_at(std::uint64_t offset, char* to, std::size_t n) const;
    // Takes the reader to the end of the file, as when the rest was read by position.
    void skip_rest();
    // Throws the text of a file that fails part way.
    [[noreturn]] static void read_failed();
    std::uint64_t consumed() const { return consumed_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t line_number() const { return line_no_; }

private:
    struct Memory {};
    LineReader(Memory, std::string_view bytes);
    bool fill();
    std::FILE* file_ = nullptr;
    vx::PositionalFile positional_;  // read_at's own descriptor
    bool from_memory_ = false;
    std::string_view memory_;  // what is still to be read, when reading from memory
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::uint64_t consumed_ = 0, size_ = 0, line_no_ = 0;
    std::string why_;
};

// Calls line(text) for each line of a piece of text, the carriage return before its line end
// dropped, until it returns false.
template <class LineFn>
void for_each_line(std::string_view text, LineFn line) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (!line(l)) return;
    }
}

// Reading the rest of a large file by position on several threads at once, each its own piece
// of it: the first place at or after `at` (and before `to`) where a line of the file starts.
// Throws vx::Error when the file cannot be read.
std::uint64_t line_start_at(const LineReader& in, std::uint64_t at, std::uint64_t to);
// Where piece k of `parts` of bytes [from, to) starts: at the first line at or after its share of
// the bytes (piece 0 at from, piece `parts` at to), so every line falls in exactly one piece.
inline std::uint64_t piece_start(const LineReader& in, std::uint64_t from, std::uint64_t to, std::size_t k,
                                 std::size_t parts) {
    if (k == 0) return from;
    if (k >= parts) return to;
    return line_start_at(in, from + (to - from) * k / parts, to);
}

// Hands each line of bytes [from, to) of the file to line(l), as for_each_line does, reading
// them by position through buf (which grows for a line longer than it), until line returns
// false; read(n) hears of each n bytes read, and stops the reading by returning false. A file
// cut shorter than `to` ends early; one that cannot be read throws vx::Error.
template <class LineFn, class ReadFn>
void for_each_line_at(const LineReader& in, std::uint64_t from, std::uint64_t to, std::vector<char>& buf, LineFn line,
                      ReadFn read) {
    std::size_t have = 0;
    bool go = true;
    for (std::uint64_t pos = from; go && (pos < to || have > 0);) {
        if (pos < to) {
            if (have >= vx::core::max_line_bytes) in.line_too_long(pos - have);
            if (have == buf.size()) buf.resize(2 * buf.size());
            const long long got = in.read_at(pos, buf.data() + have,
                                             static_cast<std::size_t>(std::min<std::uint64_t>(buf.size() - have, to - pos)));
            if (got < 0) LineReader::read_failed();
            if (got == 0) to = pos;
            pos += static_cast<std::uint64_t>(got);
            have += static_cast<std::size_t>(got);
            if (!read(static_cast<std::size_t>(got))) return;
        }
        std::size_t upto = have;
        if (pos < to) {
            const char* nl = vx::find_last(buf.data(), '\n', have);
            if (!nl) continue;
            upto = static_cast<std::size_t>(nl - buf.data()) + 1;
        }
        for_each_line(std::string_view(buf.data(), upto), [&](std::string_view l) { return go = line(l); });
        std::memmove(buf.data(), buf.data() + upto, have - upto);
        have -= upto;
    }
}

// Splits a line into tokens at spaces and tabs.
class Tokens {
public:
    explicit Tokens(std::string_view s) : s_(s) {}
    bool next(std::string_view& tok) {
        std::size_t i = 0, n = s_.size();
        while (i < n && (s_[i] == ' ' || s_[i] == '\t')) ++i;
        if (i == n) return false;
        std::size_t j = i;
        while (j < n && s_[j] != ' ' && s_[j] != '\t') ++j;
        tok = s_.substr(i, j - i);
        s_ = s_.substr(j);
        return true;
    }

private:
    std::string_view s_;
};
