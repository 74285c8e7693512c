#pragma once
// The user's description of a data set for a data centre (title, institution, project, creator,
// license, ...): global attributes of the NetCDF files, given as "key = value" lines in a small
// file, one by one on the command line, or in the program's "Dataset information" dialog.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::core {

struct DatasetMeta {
    // In the order given; setting a key again replaces its value where it stands.
    std::vector<std::pair<std::string, std::string>> entries;

    // Throws vx::Error for a key that cannot name an attribute.
    void set(std::string_view key, std::string_view value);
    const std::string* find(std::string_view key) const;
    bool empty() const { return entries.empty(); }
    // Every entry of other, over this one's.
    void merge(const DatasetMeta& other);
    // The "key = value" lines read_meta_text reads back.
    std::string text() const;
    bool operator==(const DatasetMeta&) const = default;
};

// A name an attribute can have: a letter or underscore, then letters, digits and underscores.
bool is_attribute_name(std::string_view key);

// "key = value" lines; empty lines and lines beginning with '#' are skipped, spaces around key
// and value dropped. A line without '=' or with a bad key throws vx::Error naming `source` and
// the line.
DatasetMeta read_meta_text(std::string_view text, const std::string& source);
// The same from a file; throws vx::Error when it cannot be read.
DatasetMeta read_meta_file(const std::string& path);
// "KEY=VALUE", as --attr gives it.
void set_attribute(DatasetMeta& meta, std::string_view key_value);

}  // namespace vx::core
