/*
 * Gives each input file an output path, runs the resulting jobs one after the other and adds up
 * the outcome. plan_batch looks for name clashes over the whole list and throws before there is a
 * job for run_batch to start. It and ctd_for compare files by same_file_key, not by the text of
 * their paths. run_batch leaves the work to the callback it is given and turns a thrown
 * std::exception into a count and a line on err, which lets the remaining jobs run.
 */
#include "conventions.h"
#include "batch.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "binning.h"
#include "error.h"
#include "numfmt.h"

namespace fs = std::filesystem;

namespace {

// Two names of one file compare equal, whether the file exists yet or not.
std::string same_file_key(const std::string& path) {
    // weakly_canonical resolves the part of the path that exists, links included, and normalises
    // the rest, which gives ./a.dat and a.dat one key even before a.dat is written. If it reports
    // an error, the key is a purely textual clean-up of the path.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return (ec ? fs::path(path).lexically_normal() : p).string();
}

}  // namespace

std::string batch_output(const std::string& input, const std::string& outdir, const std::string& suffix, bool netcdf) {
    // stem() drops the last extension only: st12.v2.txt with suffix _p gives st12.v2_p.dat. Inputs
    // that differ just in folder or extension get the same output name, which plan_batch has to
    // catch.
    const std::string base = fs::path(input).stem().string();
    return (fs::path(outdir) / (base + suffix + (netcdf ? ".nc" : ".dat"))).string();
}

std::vector<BatchJob> plan_batch(const std::vector<std::string>& inputs, const std::string& outdir,
                                 const std::string& suffix, bool netcdf, bool binned_text) {
    std::vector<BatchJob> jobs;
    std::map<std::string, std::string> inputs_by_key, writer_of;
    // Every input is keyed before the first output is planned, because an output may also hit an
    // input that comes later in the list.
    for (const std::string& in : inputs) inputs_by_key.emplace(same_file_key(in), in);
    for (const std::string& in : inputs) {
        BatchJob job{in, batch_output(in, outdir, suffix, netcdf)};
        std::vector<std::string> written{job.output};
        if (binned_text) written.push_back(vx::core::sd_path(job.output));
        for (const std::string& w : written) {
            const std::string key = same_file_key(w);
            if (auto it = inputs_by_key.find(key); it != inputs_by_key.end())
                throw vx::Error(w + " would replace the input " + it->second +
                                "; choose another --outdir or --suffix.");
            // emplace does not overwrite, so on a clash `it` still names the input that claimed
            // the file first. An input given twice ends here too, as both of its jobs write one
            // path.
            if (auto [it, fresh] = writer_of.emplace(key, in); !fresh)
                throw vx::Error(it->second + " and " + in + " would both be written to " + w +
                                "; process files of the same name in separate runs or choose another --suffix.");
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

std::string ctd_for(const std::string& input, const std::string& dir) {
    const std::string base = fs::path(input).stem().string();
    const std::string input_key = same_file_key(input);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) throw vx::Error("Unable to read the CTD folder " + dir + ".");
    std::vector<std::string> exact, tagged;
    for (const fs::directory_entry& e : it) {
        if (!e.is_regular_file(ec)) continue;
        const std::string stem = e.path().stem().string();
        if (stem != base && stem != base + "_ctd") continue;
        // With data and CTD files in one folder, the input has the stem looked for and would be
        // found as its own CTD file.
        if (same_file_key(e.path().string()) == input_key) continue;
        (stem == base ? exact : tagged).push_back(e.path().string());
    }
    // Ambiguity is judged within the chosen group alone: one st12.cnv beside two st12_ctd files is
    // still a clear answer.
    const std::vector<std::string>& found = exact.empty() ? tagged : exact;
    if (found.empty())
        throw vx::Error("No CTD file for " + fs::path(input).filename().string() + " in " + dir + ": looked for " +
                        base + ".* and " + base + "_ctd.*");
    if (found.size() > 1) {
        std::vector<std::string> names = found;
        std::sort(names.begin(), names.end());
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + fs::path(n).filename().string();
        throw vx::Error("Several CTD files for " + fs::path(input).filename().string() + " in " + dir + ": " + list +
                        "; keep one of them there.");
    }
    return found.front();
}

std::string BatchSummary::line() const {
    return std::to_string(processed) + " processed, " + std::to_string(failed) + " failed, " +
           (skipped ? std::to_string(skipped) + " skipped, " : std::string()) + std::to_string(samples) + " samples, " +
           vx::fmt_f(seconds, 1) + " s";
}

BatchSummary run_batch(const std::vector<BatchJob>& jobs, const RunJob& run, std::FILE* out, std::FILE* err,
                       const std::function<std::chrono::steady_clock::time_point()>& now, bool replace) {
    BatchSummary s;
    const auto start = now();
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const BatchJob& job = jobs[k];
        const std::string label = "[" + std::to_string(k + 1) + "/" + std::to_string(jobs.size()) + "] " +
                                  fs::path(job.input).filename().string() + ": ";
        // Checked just before each job, not when planning. A skipped job counts as neither
        // processed nor failed.
        if (!replace && vx::cli::replaces_a_file(job.output)) {
            ++s.skipped;
            std::fprintf(out, "%s -> %s exists: skipped (--force replaces it)\n", job.input.c_str(), job.output.c_str());
            std::fflush(out);
            continue;
        }
        try {
            const std::size_t n = run(job, label);
            // Counted only once run has returned: a job that throws adds to failed alone and
            // brings no samples.
            ++s.processed;
            s.samples += n;
            std::fprintf(out, "%s -> %s (%zu samples)\n", job.input.c_str(), job.output.c_str(), n);
            std::fflush(out);
        } catch (const std::exception& e) {
            ++s.failed;
            std::string text = e.what();
            while (!text.empty() && text.back() == '\n') text.pop_back();
            std::fprintf(err, "%s: %s\n", job.input.c_str(), text.c_str());
            std::fflush(err);
        }
    }
    s.seconds = std::chrono::duration<double>(now() - start).count();
    std::fprintf(out, "%s\n", s.line().c_str());
    std::fflush(out);
    return s;
}
