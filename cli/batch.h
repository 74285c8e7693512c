#pragma once
// `veltrax-cli process FILE... --outdir DIR`: many files with the same options, one after the
// other, each output named after its input; a file that fails is reported and the rest go on.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct BatchJob {
    std::string input, output;
};

// DIR/<base><suffix>.nc or .dat, base being the input's name without its extension.
std::string batch_output(const std::string& input, const std::string& outdir, const std::string& suffix, bool netcdf);

// The jobs, in the order given. Throws vx::Error when two inputs would write the same output or
// an output would replace an input (or, for a binned text file, its _sd file would).
std::vector<BatchJob> plan_batch(const std::vector<std::string>& inputs, const std::string& outdir,
                                 const std::string& suffix, bool netcdf, bool binned_text);

// The CTD file in dir that belongs to input: the one named <base>.<anything>, else the one named
// <base>_ctd.<anything>, never the input itself. Throws vx::Error naming the names looked for
// when there is none, and the candidates when there are several.
std::string ctd_for(const std::string& input, const std::string& dir);

struct BatchSummary {
    std::size_t processed = 0, failed = 0, skipped = 0, samples = 0;
    double seconds = 0;
    // "2 processed, 1 failed, 480 samples, 0.8 s"; with outputs left alone, "..., 1 skipped, ..."
    std::string line() const;
};

// Runs one job: returns the samples it read, throws what went wrong. label is "[k/n] name: ",
// the prefix of its progress line.
using RunJob = std::function<std::size_t(const BatchJob& job, const std::string& label)>;

// Runs every job in turn. Each success prints "<input> -> <output> (N samples)" on out, each
// failure "<input>: <message>" on err; the summary line ends on out. Without `replace`, a job
// whose output exists already is skipped with "<input> -> <output> exists: skipped (--force
// replaces it)" on out.
BatchSummary run_batch(const std::vector<BatchJob>& jobs, const RunJob& run, std::FILE* out, std::FILE* err,
                       const std::function<std::chrono::steady_clock::time_point()>& now = std::chrono::steady_clock::now,
                       bool replace = true);
