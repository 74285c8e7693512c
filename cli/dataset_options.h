#pragma once
// veltrax-cli's options that describe a data set for a data centre: the global attributes of the
// NetCDF files it writes (title, institution, creator_name, ...), from a small file of
// "key = value" lines and from --attr KEY=VALUE, each --attr over the file.

#include <string>
#include <vector>

#include "dataset_meta.h"

namespace CLI {
class App;
}

struct MetaArgs {
    std::string file;
    std::vector<std::string> attrs;
    bool given() const { return !file.empty() || !attrs.empty(); }
};

// --meta FILE and --attr KEY=VALUE (repeatable; a malformed one is a usage error).
void add_meta_options(CLI::App* cmd, MetaArgs& args);
// The file's entries, then every --attr; throws vx::Error when the file cannot be read or has a
// line that is not key = value.
vx::core::DatasetMeta read_meta(const MetaArgs& args);
