/*
 * Registers --meta and --attr on a command, then merges what they collected into one DatasetMeta.
 * Values pass set_attribute twice, once as a check during parsing and once in read_meta.
 */
#include "dataset_options.h"

#include <CLI/CLI.hpp>

#include "error.h"

void add_meta_options(CLI::App* cmd, MetaArgs& a) {
    cmd->add_option("--meta", a.file,
                    "global attributes of the NetCDF file (title, institution, creator_name, project, license, ...) "
                    "as key = value lines")
        ->type_name("FILE");
    cmd->add_option("--attr", a.attrs, "a global attribute of the NetCDF file, such as title=\"Station 12\" (repeatable; "
                                       "over --meta)")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& v) {
                // Tried on a throwaway DatasetMeta, as only the verdict matters here: CLI11 takes
                // an empty string as valid and other text as the error message.
                vx::core::DatasetMeta m;
                try {
                    vx::core::set_attribute(m, v);
                } catch (const vx::Error& e) {
                    return std::string(e.what());
                }
                return std::string();
            },
            ""));
}

vx::core::DatasetMeta read_meta(const MetaArgs& a) {
    vx::core::DatasetMeta meta;
    if (!a.file.empty()) meta = vx::core::read_meta_file(a.file);
    for (const std::string& kv : a.attrs) vx::core::set_attribute(meta, kv);
    return meta;
}
