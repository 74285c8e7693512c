// Reading the text files: instrument files of both models, processed files and water
// calibration files.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <numeric>
#include <thread>

#include "line_reader.h"
#include "numfmt.h"
#include "task_pool.h"
#include "vxh_data.h"

using vx::Error;

namespace {

constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();

bool is_channel_letter(std::string_view l) {
    return !l.empty() && (l[0] == 'a' || l[0] == 'c' || l[0] == 'A' || l[0] == 'C');
}

// A line of data among the lines after a nine-wavelength channel block: the first token is
// a number and there are at least the time, 18 values.
bool is_vxn_data_line(std::string_view l) {
    Tokens t(l);
    std::string_view tok;
    if (!t.next(tok)) return false;
    std::string_view rest = tok;
    double v;
    if (!vx::scan_double(rest, v) || !rest.empty()) return false;
    int count = 1;
    while (count < 19 && t.next(tok)) ++count;
    return count >= 19;
}

std::string line_text(std::uint64_t line_no) { return std::to_string(line_no); }

// What a data line gave: nothing (no token), or a sample with or without temperature and
// pressure at its end.
enum : int { no_sample = -1, has_temp = 1, has_pres = 2 };

// Time, n c values, n a values, then temperature, an unused token and pressure, into the places
// given. A line that stops short keeps the values it has (nc and na say how many); a sample's a
// values only follow all its c.
// Time, n c values and n a values, p moved past them: no_sample, 0 for a line that stops short,
// or 1.
[[gnu::always_inline]] inline int parse_spectra(const char*& p, const char* end, std::size_t n, double& time,
                                                double* c, double* a, std::size_t& nc, std::size_t& na) {
    if (!vx::next_value(p, end, time)) return no_sample;
    nc = na = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!vx::next_value(p, end, c[i])) {
            nc = i;
            return 0;
        }
    }
    nc = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (!vx::next_value(p, end, a[i])) {
            na = i;
            return 0;
        }
    }
    na = n;
    return 1;
}

[[gnu::flatten]] int parse_standard(std::string_view line, std::size_t n, double& time, double* c, double* a, std::size_t& nc,
                   std::size_t& na, double& temp, double& pres) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const int spectra = parse_spectra(p, end, n, time, c, a, nc, na);
    if (spectra != 1) return spectra;
    if (!vx::next_value(p, end, temp)) return 0;
    if (!vx::skip_token(p, end) || !vx::next_value(p, end, pres)) return has_temp;
    return has_temp | has_pres;
}

// The spectra as above, then `tail` values into tail_values (NaN for those a short line lacks).
int parse_with_tail(std::string_view line, std::size_t n, double& time, double* c, double* a, std::size_t& nc,
                    std::size_t& na, double* tail_values, std::size_t tail) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const int spectra = parse_spectra(p, end, n, time, c, a, nc, na);
    std::size_t j = 0;
    if (spectra == 1)
        while (j < tail && vx::next_value(p, end, tail_values[j])) ++j;
    std::fill(tail_values + j, tail_values + tail, nan_v);
    return spectra == no_sample ? no_sample : 0;
}

int parse_standard_line(std::string_view line, std::size_t n, VXH_Data::vxh_data& s, double& temp,
                        double& pres) {
    s.c.resize(n);
    s.a.resize(n);
    std::size_t nc = 0, na = 0;
    const int got = parse_standard(line, n, s.time_ms, s.c.data(), s.a.data(), nc, na, temp, pres);
    s.c.resize(nc);
    s.a.resize(na);
    return got;
}

struct VxnLayout {
    std::vector<bool> is_a;              // per channel line
    std::vector<std::size_t> sorted_pos; // per channel line: position after sorting
};

// Time, 18 values in channel-line order stored at their sorted positions, then as above. A
// short line keeps the leading sorted positions it has values for.
int parse_vxn_line(std::string_view line, const VxnLayout& lay, VXH_Data::vxh_data& s, double& temp,
                   double& pres) {
    Tokens t(line);
    std::string_view tok;
    if (!t.next(tok)) return no_sample;
    s.time_ms = vx::token_value(tok);
    double va[9], vc[9];
    std::fill(va, va + 9, nan_v);
    std::fill(vc, vc + 9, nan_v);
    bool have_a[9] = {}, have_c[9] = {};
    bool complete = true;
    for (std::size_t j = 0; j < lay.is_a.size(); ++j) {
        if (!t.next(tok)) {
            complete = false;
            break;
        }
        double v = vx::token_value(tok);
        std::size_t k = lay.sorted_pos[j];
        if (lay.is_a[j]) {
            va[k] = v;
            have_a[k] = true;
        } else {
            vc[k] = v;
            have_c[k] = true;
        }
    }
    std::size_t na = 0, nc = 0;
    while (na < 9 && have_a[na]) ++na;
    while (nc < 9 && have_c[nc]) ++nc;
    s.a.assign(va, va + na);
    s.c.assign(vc, vc + nc);
    if (!complete || !t.next(tok)) return 0;
    temp = vx::token_value(tok);
    if (!t.next(tok) || !t.next(tok)) return has_temp;
    pres = vx::token_value(tok);
    return has_temp | has_pres;
}

struct Parsed {
    VXH_Data::vxh_data sample;
    double temp = 0, pres = 0;
    int got = no_sample;
};

// A block of whole lines cut at line ends into about equal pieces, one per worker.
std::vector<std::string_view> split_lines(std::string_view block, std::size_t parts) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t w = 0; w < parts && from < block.size(); ++w) {
        std::size_t to = w + 1 == parts ? block.size() : std::min(block.size(), from + (block.size() - from) / (parts - w));
        if (to < block.size()) {
            std::size_t nl = block.find('\n', to == 0 ? 0 : to - 1);
            to = nl == std::string_view::npos ? block.size() : nl + 1;
        }
        pieces.push_back(block.substr(from, to - from));
        from = to;
    }
    return pieces;
}

// memchr finds line ends many bytes at a time; a counting loop would look at every byte.
std::size_t count_lines(std::string_view text) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(nl) + 1;
    }
    return lines + (p != end);
}

std::size_t worker_count() { return std::clamp<std::size_t>(vx::core::thread_limit(), 1, 32); }

// Hands handle(block, large, pool) the rest of the file in blocks of whole lines, reading the
// next block while one is handled, until handle says it is done (true). A large block is worth
// splitting across the pool's threads.
template <class HandleFn>
void for_each_block(LineReader& in, HandleFn handle, const vx::Progress& progress) {
    // A large block is copied out of the reader and handled while the next one is read.
    std::string held, ahead;
    std::string_view block;
    bool have = in.next_block(block, 1 << 20);
    bool done = false;
    bool read_ahead = false;
    // After the strings: on the way out it waits for a read into them before they go.
    vx::core::TaskPool pool(worker_count());
    while (!done && have) {
        const bool large = block.size() >= (256u << 10);
        const std::uint64_t through = in.consumed();  // progress counts what is parsed, not read
        std::future<void> next;
        if (large) {
            if (block.data() != held.data()) {
                held.assign(block);
                block = held;
            }
            next = pool.submit([&in, &ahead, &read_ahead] {
                std::string_view b;
                read_ahead = in.next_block(b, 1 << 20);
                if (read_ahead) ahead.assign(b);
            });
        }
        done = handle(block, large, pool);
        if (next.valid()) {
            next.get();
            have = read_ahead;
            held.swap(ahead);
            block = held;
        } else {
            have = in.next_block(block, 1 << 20);
        }
        if (progress && !progress(through, in.size())) throw vx::Cancelled();
    }
}

// Reads every data line from `first` (when given) to the end of the file, or to the first empty
// line when stop_at_empty, parsing blocks of lines on every core. `take` receives each line's
// result in file order.
template <class ParseFn, class TakeFn>
void read_data_lines(LineReader& in, const std::string_view* first, bool stop_at_empty, ParseFn parse,
                     TakeFn take, const vx::Progress& progress) {
    if (first) {
        if (stop_at_empty && first->empty()) return;
        Parsed p;
        p.got = parse(*first, p.sample, p.temp, p.pres);
        take(p);
    }
    const std::size_t workers = worker_count();
    // A worker's results of one block; the entries are reused from block to block, so their
    // vectors are allocated once, not once per line.
    std::vector<std::vector<Parsed>> parts(workers);
    std::vector<std::size_t> used(workers);
    std::vector<char> stopped(workers);
    for_each_block(in, [&](std::string_view block, bool large, vx::core::TaskPool& pool) {
        const std::vector<std::string_view> pieces = split_lines(block, large ? workers : 1);
        auto work = [&](std::size_t w) {
            used[w] = 0;
            stopped[w] = 0;
            for_each_line(pieces[w], [&](std::string_view line) {
                if (stop_at_empty && line.empty()) {
                    stopped[w] = 1;
                    return false;
                }
                if (used[w] == parts[w].size()) parts[w].emplace_back();
                Parsed& p = parts[w][used[w]++];
                p.got = parse(line, p.sample, p.temp, p.pres);
                return true;
            });
        };
        vx::core::run_split(pool, pieces.size(), work);
        for (std::size_t w = 0; w < pieces.size(); ++w) {
            for (std::size_t k = 0; k < used[w]; ++k) take(parts[w][k]);
            if (stopped[w]) return true;
        }
        return false;
    }, progress);
}

}  // namespace

// Appends each parsed line to the samples (and, for data, a record to each per-sample list);
// temperature and pressure keep their previous values when a line stops short of them.
struct VXH_Data::Taker {
    std::vector<vxh_data>* water;  // the water blank's samples, or null for data
    VXH_Data* data;
    double temp = 0, pres = 0;
    void operator()(Parsed& p) {
        if (p.got == no_sample) return;
        if (water) {
            water->push_back(std::move(p.sample));
        } else {
            data->samples.push_back(p.sample);
            record(p.got, p.temp, p.pres);
        }
    }
    // Room for the records of `more` samples, taken at once for a whole file's.
    void expect(std::size_t more) {
        for (auto* list : {&data->onboard_per_sample.records, &data->ctd_per_sample.records})
            if (list->capacity() - list->size() < more) list->reserve(list->size() + more);
    }
    // The per-sample records of a data sample already stored.
    void record(int got, double line_temp, double line_pres) {
        if (got & has_temp) temp = line_temp;
        if (got & has_pres) pres = line_pres;
        CTD_Data::ctd_struct rec{};
        rec.temperature = temp;
        rec.pressure = pres;
        data->onboard_per_sample.records.push_back(rec);
        data->ctd_per_sample.records.push_back(rec);
    }
};

namespace {

// Lines of bytes [from, to) of the file, as for_each_line would give them.
std::size_t count_lines_at(const LineReader& in, std::uint64_t from, std::uint64_t to, std::vector<char>& buf) {
    std::size_t lines = 0;
    char last = '\n';
    for (std::uint64_t pos = from; pos < to;) {
        const long long got = in.read_at(pos, buf.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - pos)));
        if (got < 0) LineReader::read_failed();
        if (got == 0) break;
        lines += count_lines(std::string_view(buf.data(), static_cast<std::size_t>(got)));
        // A line that goes on into the next read was counted in this one.
        if (buf[static_cast<std::size_t>(got) - 1] != '\n') --lines;
        last = buf[static_cast<std::size_t>(got) - 1];
        pos += static_cast<std::uint64_t>(got);
    }
    return lines + (last != '\n');
}

}  // namespace

// Data lines of the standard layout (time, n c values, n a values, temperature, a token,
// pressure) read to the end of the file, or to the first empty line when stop_at_empty, in
// pieces parsed side by side straight into the samples, whose places are reserved for every
// line of the pieces beforehand: nothing is copied after parsing. keep_env false reads no
// temperature or pressure.
//
// The rest of a large file is one set of pieces, one for each worker, each read by position by
// its worker: every worker then fills samples of its own, far from the others'. (In blocks of
// a megabyte read in turn, the workers' samples shared pages, and their page faults waited on
// each other.) A smaller file, or bytes in memory, go through in blocks.
void VXH_Data::read_standard_lines(LineReader& in, std::size_t n, bool stop_at_empty, bool keep_env, Taker& take,
                                   const vx::Progress& progress, std::vector<std::vector<double>>* tail_out) {
    const std::size_t tail = tail_out ? tail_out->size() : 0;
    std::vector<double> tails;  // per sample of the pieces, `tail` values each
    struct Env {
        double temp, pres;
        int got;
    };
    std::vector<Env> env;  // per sample of the pieces, reused from block to block
    std::vector<std::size_t> first, kept;
    std::vector<char> stopped;
    std::vector<std::size_t> rows;
    std::atomic<bool> cancelled{false};  // set by the first worker of a whole read
    std::atomic<bool> changed{false};
    // Parses `parts` pieces at once: lines_of(w) is piece w's line count, and each_line(w, fn)
    // hands its lines to fn until fn returns false. True when an empty line ended the data.
    auto parse_pieces = [&](vx::core::TaskPool& pool, std::size_t parts, std::uint64_t bytes, auto lines_of,
                            auto each_line) {
        first.assign(1, 0);
        for (std::size_t w = 0; w < parts; ++w) first.push_back(first.back() + lines_of(w));
        // Every line takes room for all the wavelengths the header gives. A line that holds them
        // has at least two characters per value, so room beyond four times the text (and a
        // thousand lines of slack for empty ones) is a header's claim the lines do not bear out:
        // memory stays bounded by the file's size.
        const std::uint64_t room = static_cast<std::uint64_t>(first.back()) * 2 * n * sizeof(double);
        if (room > 8 * bytes + std::uint64_t{1024} * 2 * n * sizeof(double))
            throw Error("This file gives " + std::to_string(n) +
                        " wavelengths, more than its data lines hold; it was not read.");
        const std::size_t base = samples.append_full(first.back());
        env.resize(first.back());
        tails.resize(first.back() * tail);
        kept.assign(parts, 0);
        stopped.assign(parts, 0);
        // A worker's samples are contiguous from the first place of its piece; a line without a
        // number takes none.
        auto work = [&](std::size_t w) {
            std::size_t k = first[w], seen = 0;
            each_line(w, [&](std::string_view line) {
                // A file rewritten between the count and the parse has lines it had no places for.
                if (++seen > first[w + 1] - first[w]) {
                    changed = true;
                    return false;
                }
                if (stop_at_empty && line.empty()) {
                    stopped[w] = 1;
                    return false;
                }
                vx::core::SampleRef s = samples[base + k];
                std::size_t nc = 0, na = 0;
                Env& e = env[k];
                e.got = tail ? parse_with_tail(line, n, s.time_ms, s.c.data(), s.a.data(), nc, na, tails.data() + k * tail, tail)
                             : parse_standard(line, n, s.time_ms, s.c.data(), s.a.data(), nc, na, e.temp, e.pres);
                if (e.got == no_sample) return true;
                if (!keep_env) e.got = 0;
                if (na < n || nc < n) samples.shorten(base + k, na, nc);
                ++k;
                return true;
            });
            kept[w] = k - first[w];
        };
        vx::core::run_split(pool, parts, work);
        if (cancelled || changed) {
            samples.resize(base);
            if (changed) throw Error("The file changed while it was read. Load it again once it is complete.");
            return true;
        }

        std::size_t used = parts;
        bool done = false;
        for (std::size_t w = 0; w < parts && !done; ++w)
            if (stopped[w]) used = w + 1, done = true;
        bool gaps = false;
        std::size_t count = 0;
        for (std::size_t w = 0; w < used; ++w) {
            for (std::size_t k = first[w]; k < first[w] + kept[w]; ++k) {
                take.record(env[k].got, env[k].temp, env[k].pres);
                for (std::size_t j = 0; j < tail; ++j) (*tail_out)[j].push_back(tails[k * tail + j]);
            }
            gaps = gaps || (count != first[w] && kept[w] > 0);
            count += kept[w];
        }
        if (gaps) {
            rows.clear();
            for (std::size_t w = 0; w < used; ++w)
                for (std::size_t k = first[w]; k < first[w] + kept[w]; ++k) rows.push_back(base + k);
            samples.keep(rows, base);
        } else {
            samples.resize(base + count);
        }
        return done;
    };

    const std::size_t workers = worker_count();
    const std::uint64_t from = in.consumed(), to = in.size();
    if (in.reads_file() && workers > 1 && to > from && to - from >= read_whole_from) {
        in.skip_rest();
        vx::core::TaskPool pool(workers - 1);
        std::vector<std::uint64_t> starts(workers + 1);
        std::vector<std::size_t> lines(workers);
        std::vector<std::vector<char>> bufs(workers, std::vector<char>(std::size_t{1} << 20));
        // Each worker finds where its own piece and the next one start, and counts the lines between.
        vx::core::run_split(pool, workers, [&](std::size_t w) {
            starts[w] = piece_start(in, from, to, w, workers);
            lines[w] = count_lines_at(in, starts[w], piece_start(in, from, to, w + 1, workers), bufs[w]);
        });
        starts[workers] = to;
        // Every line's record is made here, one after the other: grown a block at a time, the
        // two lists took a fifth of the load copying themselves.
        take.expect(std::accumulate(lines.begin(), lines.end(), std::size_t{0}));
        // The workers tell what they have read; the first, on this thread, tells progress and
        // stops them all when it says to.
        std::atomic<std::uint64_t> read_so_far{from};
        parse_pieces(pool, workers, to - from, [&](std::size_t w) { return lines[w]; }, [&](std::size_t w, auto fn) {
            for_each_line_at(in, starts[w], starts[w + 1], bufs[w], fn, [&](std::size_t got) {
                const std::uint64_t through = read_so_far += got;
                if (w == 0 && progress && !progress(through, to)) cancelled = true;
                return !cancelled;
            });
        });
        if (cancelled || (progress && !progress(to, to))) throw vx::Cancelled();
        return;
    }

    for_each_block(in, [&](std::string_view block, bool large, vx::core::TaskPool& pool) {
        const std::vector<std::string_view> pieces = split_lines(block, large ? workers : 1);
        return parse_pieces(pool, pieces.size(), block.size(), [&](std::size_t w) { return count_lines(pieces[w]); },
                            [&](std::size_t w, auto fn) { for_each_line(pieces[w], fn); });
    }, progress);
}

namespace {

// Positions 0..n-1 ordered by the wavelength each points to (equal wavelengths keep file order).
std::vector<int> sort_order(const std::vector<double>& raw) {
    std::vector<int> order(raw.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return raw[static_cast<std::size_t>(x)] < raw[static_cast<std::size_t>(y)]; });
    return order;
}

}  // namespace

void VXH_Data::load(const std::string& path, bool as_water, const vx::Progress& progress) {
    LineReader in(path);
    if (!in.is_open()) throw Error("Unable to open file.\n" + in.open_problem());
    load_from(in, path, as_water, progress);
}

void VXH_Data::load_text(std::string_view text, const std::string& path, bool as_water) {
    LineReader in = LineReader::of_bytes(text);
    load_from(in, path, as_water, {});
}

namespace {
// The UTC a header line gives after the mark, up to the next "; " or the end.
std::optional<vx::core::UtcMs> start_utc_in(std::string_view line) {
    const std::size_t at = line.find(VXH_Data::start_utc_mark);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + std::string_view(VXH_Data::start_utc_mark).size());
    return vx::core::parse_utc(rest.substr(0, rest.find(';')));
}
}  // namespace

void VXH_Data::load_from(LineReader& in, const std::string& path, bool as_water, const vx::Progress& progress) {
    std::optional<vx::core::UtcMs> utc;
    bool marked = false;
    {
        const std::string_view line1 = in.next_or_empty();
        marked = line1.find(simulated_mark) != std::string_view::npos;
        utc = start_utc_in(line1);
    }
    std::string line2(in.next_or_empty());
    if (!as_water) {
        header_lines.push_back(line2);
        is_processed = false;
        file_type = 0;
    }
    int kind = 0;
    if (vx::starts_with_nocase(line2, "VXH")) kind = 1;
    else if (vx::starts_with_nocase(line2, "VXN")) kind = 2;
    else if (vx::starts_with_nocase(line2, "Veltrax")) kind = 4;
    else if (vx::starts_with_nocase(line2, "Water")) kind = 3;
    if (kind == 0 && as_water)
        throw Error(std::filesystem::path(path).filename().string() +
                    " is not a water calibration file (.wcf) nor a data file of the meter, so it cannot be "
                    "used as a water blank.");
    if (kind == 0) throw Error("File does not appear to be an VXH or VXN file.");
    if (!as_water) {
        simulated = marked;
        // A processed file gives it on line 20.
        start_utc = utc;
        utc_index = {};
        history = {};
    }

    if (kind == 4) {
        if (!as_water) file_type = 4;
        load_processed(in, as_water, progress);
        if (as_water) {
            water_path = path;
        } else {
            is_processed = true;
            data_path = path;
        }
        return;
    }
    if (kind == 3) {
        if (!as_water) {
            file_type = 3;
            throw Error("You can not load water files as data.  This will be changed in the next release.\n");
        }
        load_water_file(in);
        water_path = path;
        return;
    }
    if (!as_water) file_type = kind;
    load_instrument(in, kind, as_water, progress);
    if (as_water) {
        water_path = path;
        return;
    }
    build_ts_rows();
    data_path = path;
    set_scat_ref(715);
    if (start_utc) read_utc_index(path);
}

void VXH_Data::read_utc_index(const std::string& path) {
    // Only the logger's own index, a small regular file, beside a file that gives its UTC.
    namespace fs = std::filesystem;
    const std::string index = vx::core::utc_index_path(path);
    std::error_code ec;
    const auto st = fs::status(index, ec);
    if (ec || !fs::is_regular_file(st) || index == path) return;
    const auto size = fs::file_size(index, ec);
    if (ec || size > (std::uintmax_t{64} << 20)) return;
    std::ifstream in(index, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return;
    utc_index = vx::core::UtcIndex(vx::core::parse_utc_index(text));
}

void VXH_Data::load_instrument(LineReader& in, int kind, bool as_water, const vx::Progress& progress) {
    // Lines 3 to 11 (hyperspectral) or 3 to 10 (nine-wavelength): the meter's header.
    const int header_count = kind == 1 ? 9 : 8;
    std::string_view l;
    // A file that ends before its data can begin was cut short (a copy or transfer that broke);
    // read on, it would pass for a meter file with a few wavelengths and no samples.
    auto cut_short = [&in] {
        return Error("This file ends after line " + line_text(in.line_number()) +
                     ", before its header is complete: it may have been cut short.");
    };
    for (int h = 0; h < header_count; ++h) {
        if (!in.next(l)) throw cut_short();
        if (as_water) continue;
        header_lines.emplace_back(l);
        std::string_view s = l;
        if (h == 0) {
            long v = 0;
            std::string_view probe = s;
            vx::skip_space(probe);
            bool hex = probe.size() > 1 && probe[0] == '0' && (probe[1] == 'x' || probe[1] == 'X');
            if (hex && kind == 1) {
                // Written from the device file, where the serial is hexadecimal with an offset.
                if (vx::scan_long(s, v, 16)) v = static_cast<long>(static_cast<unsigned long>(v) - 0x53000000UL);
            } else {
                vx::scan_long(s, v, 10);
            }
            serial_number = v;
        } else if (h == 2) {
            double v = 0;
            if (!(vx::skip_word(s) && vx::scan_double(s, v))) v = 0;
            factory_cal_temp = v;
        }
    }

    std::vector<double> aw, cw;
    VxnLayout lay;
    bool have = in.next(l);
    if (kind == 1) {
        while (have && is_channel_letter(l)) {
            std::string_view s = l;
            double c = 0, a = 0;
            if (!(vx::scan_literal(s, " C", true) && vx::scan_double(s, c) &&
                  vx::scan_literal(s, "\tA", true) && vx::scan_double(s, a)))
                throw Error("Unable to read the wavelength line " + line_text(in.line_number()) +
                            " of this file.");
            cw.push_back(c);
            aw.push_back(a);
            if (!as_water) header_lines.emplace_back(l);
            have = in.next(l);
        }
        // The line after the block, then the column labels two lines on, or at once where a
        // line begins with "Time".
        bool labels = false;
        for (int k = 0; k < 3 && have; ++k) {
            if (!as_water) header_lines.emplace_back(l);
            labels = k == 2 || vx::starts_with_nocase(l, "Time");
            have = in.next(l);
            if (labels) break;
        }
        if (!labels) throw cut_short();
    } else {
        std::vector<double> raw_a, raw_c;
        while (have && is_channel_letter(l)) {
            std::string_view s = l.substr(1);
            double w = 0;
            if (!vx::scan_double(s, w))
                throw Error("Unable to read the channel line " + line_text(in.line_number()) +
                            " of this file.");
            bool a = l[0] == 'a' || l[0] == 'A';
            lay.is_a.push_back(a);
            (a ? raw_a : raw_c).push_back(w);
            have = in.next(l);
        }
        if (!have) throw cut_short();
        if (raw_a.size() != 9 || raw_c.size() != 9)
            throw Error("A nine-wavelength file needs 9 a and 9 c channel lines; this one has " +
                        std::to_string(raw_a.size()) + " and " + std::to_string(raw_c.size()) + ".");
        std::vector<int> ao = sort_order(raw_a), co = sort_order(raw_c);
        std::vector<std::size_t> inv_a(9), inv_c(9);
        for (std::size_t k = 0; k < 9; ++k) {
            aw.push_back(raw_a[static_cast<std::size_t>(ao[k])]);
            cw.push_back(raw_c[static_cast<std::size_t>(co[k])]);
            inv_a[static_cast<std::size_t>(ao[k])] = k;
            inv_c[static_cast<std::size_t>(co[k])] = k;
        }
        std::size_t ia = 0, ic = 0;
        for (bool a : lay.is_a) lay.sorted_pos.push_back(a ? inv_a[ia++] : inv_c[ic++]);
        if (!as_water) {
            column_is_a = lay.is_a;
            vxn_a_order = ao;
            vxn_c_order = co;
        }
        // The line ending the block and the three after it are skipped, up to the first data line.
        for (int k = 0; k < 4 && have && !is_vxn_data_line(l); ++k) have = in.next(l);
    }
    if (!as_water) {
        a_wavelengths = aw;
        c_wavelengths = cw;
    }

    std::vector<vxh_data> water;
    Taker take{as_water ? &water : nullptr, this};
    const std::size_t n = aw.size();
    if (!as_water) samples.set_width(n, n);
    auto parse = [&](std::string_view line, vxh_data& s, double& temp, double& pres) {
        return kind == 1 ? parse_standard_line(line, n, s, temp, pres) : parse_vxn_line(line, lay, s, temp, pres);
    };
    std::string first(have ? l : std::string_view());
    std::string_view first_view = first;
    if (kind == 1 && !as_water) {
        if (have) {
            Parsed p;
            p.got = parse(first_view, p.sample, p.temp, p.pres);
            take(p);
        }
        read_standard_lines(in, n, false, true, take, progress);
        return;
    }
    read_data_lines(in, have ? &first_view : nullptr, false, parse, std::ref(take), progress);
    if (as_water) finish_water(std::move(water), aw.size());
}

void VXH_Data::load_processed(LineReader& in, bool as_water, const vx::Progress& progress) {
    const char* lost = "can't figure out where I am";
    // Lines 1 and 2 were read; the file's record of how it was made is kept for its next save.
    vx::core::ProcessedHistory was;
    was.header = {"Output of vxh/vxn data", header_lines.empty() ? std::string() : header_lines.back()};
    std::string_view l;
    for (int k = 0; k < 15; ++k) {
        if (!in.next(l)) throw Error(lost);
        was.header.emplace_back(l);
        // Line 7 marks data of the simulated meter.
        if (k == 4 && !as_water && l.find(simulated_mark) != std::string_view::npos) simulated = true;
    }
    if (!in.next(l)) throw Error(lost);
    was.header.emplace_back(l);
    long count = 0;
    {
        std::string_view s = l;
        vx::scan_long(s, count, 10);
    }
    for (int k = 0; k < 3; ++k) {
        if (!in.next(l)) throw Error(lost);
        if (k < 2) was.header.emplace_back(l);
        if (k == 1 && !as_water) start_utc = start_utc_in(l);
    }
    // Line 21: the time label, the c labels, the a labels.
    Tokens t(l);
    std::string_view tok;
    if (t.next(tok)) was.first_label = tok;
    std::vector<double> cw, aw;
    auto labels = [&](char letter, std::vector<double>& out) {
        for (long i = 0; i < count; ++i) {
            double w = 0;
            if (!t.next(tok) || tok.empty() || tok[0] != letter) return false;
            std::string_view rest = tok.substr(1);
            if (!vx::scan_double(rest, w)) return false;
            out.push_back(w);
        }
        return true;
    };
    if (count < 0 || !labels('c', cw) || !labels('a', aw))
        throw Error("The column labels of this processed file do not list the " +
                    std::to_string(count) + " wavelengths its header gives.");
    if (!as_water) {
        c_wavelengths = cw;
        a_wavelengths = aw;
    }
    // Only a "temp" label after the a labels makes the next columns temperature and pressure;
    // a Chl_a or T_fit column is not read as either.
    std::vector<std::string> more;
    while (t.next(tok)) more.emplace_back(tok);
    const bool env = more.empty() || vx::starts_with_nocase(more.front(), "temp");
    std::vector<vxh_data> water;
    Taker take{as_water ? &water : nullptr, this};
    const std::size_t n = aw.size();
    if (!as_water) samples.set_width(n, n);
    if (!as_water) {
        // Without labels after the spectra (or a lone "temp"), the columns are read as they
        // always were: temperature, a column not read, pressure.
        if (more.empty() || (env && more.size() < 3)) {
            read_standard_lines(in, n, true, env, take, progress);
            history = std::move(was);
            read_history_facts();
            return;
        }
        std::vector<std::vector<double>> tail(more.size());
        read_standard_lines(in, n, true, false, take, progress, &tail);
        std::size_t from = 0;
        if (env) {
            from = 3;
            for (std::size_t k = 0; k < 3; ++k) was.env_labels.append(more[k]).append("\t");
            auto& ctd = ctd_per_sample.records;
            auto& onboard = onboard_per_sample.records;
            for (std::size_t i = 0; i < ctd.size() && i < tail[0].size(); ++i) {
                ctd[i].temperature = onboard[i].temperature = tail[0][i];
                ctd[i].salinity = tail[1][i];
                ctd[i].pressure = onboard[i].pressure = tail[2][i];
            }
        }
        for (std::size_t k = from; k < more.size(); ++k) was.columns.push_back({more[k], std::move(tail[k])});
        history = std::move(was);
        read_history_facts();
        return;
    }
    auto parse = [&](std::string_view line, vxh_data& s, double& temp, double& pres) {
        int got = parse_standard_line(line, n, s, temp, pres);
        return env || got == no_sample ? got : 0;
    };
    read_data_lines(in, nullptr, true, parse, std::ref(take), progress);
    if (as_water) finish_water(std::move(water), aw.size());
}

void VXH_Data::read_history_facts() {
    // Line 9: the factory calibration temperature the file was corrected against.
    std::string_view nine = history.line(9);
    double v = 0;
    if (vx::scan_literal(nine, "Factory Calibration temperature: ") && vx::scan_double(nine, v)) factory_cal_temp = v;
    // Columns of a merged CTD's temperature, salinity and pressure are the CTD's still: they
    // correct and bin as they did when the file was made.
    const std::string_view five = history.line(5);
    const std::string_view ctd_label = "CTD file: ";
    if (history.env_labels == "temp\tsaln\tpres\t" && five.starts_with(ctd_label)) {
        ctd_merged = true;
        ctd_raw.path = std::string(five.substr(ctd_label.size()));
    }
}

void VXH_Data::load_water_file(LineReader& in) {
    in.next_or_empty();
    {
        std::string_view s = in.next_or_empty();
        long serial = 0;
        if (!(vx::scan_literal(s, "Serial Number: ") && vx::scan_long(s, serial, 0)) ||
            serial != serial_number)
            throw Error("Water file not from the same device as data file");
    }
    double wct = water_cal_temp;
    {
        std::string_view s = in.next_or_empty();
        double v = 0;
        if (vx::scan_literal(s, "Water Calibration Temperature: ") && vx::scan_double(s, v)) wct = v;
    }
    long count = -1;
    {
        std::string_view s = in.next_or_empty();
        if (!(vx::scan_literal(s, "Number of wavelengths: ") && vx::scan_long(s, count, 0)) ||
            count != static_cast<long>(a_wavelengths.size()))
            throw Error("Water has differing number of wavelengths than data file!");
    }
    in.next_or_empty();
    Tokens t(in.next_or_empty());
    std::string_view tok;
    vxh_data w;
    t.next(tok);
    for (long i = 0; i < count && t.next(tok); ++i) w.c.push_back(vx::token_value(tok));
    for (long i = 0; i < count && t.next(tok); ++i) w.a.push_back(vx::token_value(tok));
    if (static_cast<long>(w.a.size()) != count)
        throw Error("The water file holds fewer values than its " + std::to_string(count) +
                    " wavelengths.");
    water_cal_temp = wct;
    water_samples.assign(1, w);
    water_mean = std::move(w);
    water_loaded = true;
}

void VXH_Data::finish_water(std::vector<vxh_data>&& water, std::size_t wavelengths) {
    if (wavelengths != a_wavelengths.size())
        throw Error("Water has differing number of wavelengths than data file!");
    if (water.empty()) throw Error("The water file holds no data lines.");
    vxh_data mean;
    mean.time_ms = water.front().time_ms;
    mean.a.assign(wavelengths, 0.0);
    mean.c.assign(wavelengths, 0.0);
    for (const vxh_data& s : water) {
        for (std::size_t i = 0; i < wavelengths; ++i) {
            mean.a[i] += i < s.a.size() ? s.a[i] : nan_v;
            mean.c[i] += i < s.c.size() ? s.c[i] : nan_v;
        }
    }
    const double count = static_cast<double>(water.size());
    for (std::size_t i = 0; i < wavelengths; ++i) {
        mean.a[i] /= count;
        mean.c[i] /= count;
    }
    water_samples = std::move(water);
    water_mean = std::move(mean);
    water_loaded = true;
}
