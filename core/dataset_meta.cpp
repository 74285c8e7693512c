/*
 * Keeps a data set's attributes as an ordered list of keys and values, filled from text, a file or
 * single KEY=VALUE arguments. These routes and merging all go through set, which checks the key
 * and replaces an earlier value, so the last one given wins.
 */
#include "dataset_meta.h"

#include <fstream>
#include <sstream>

#include "error.h"

namespace vx::core {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }

}  // namespace

// The underscore counts as a letter here, so "_x1" passes, while "1x" and an empty key do not.
bool is_attribute_name(std::string_view key) {
    if (key.empty() || !letter(key.front())) return false;
    for (char ch : key)
        if (!letter(ch) && !(ch >= '0' && ch <= '9')) return false;
    return true;
}

void DatasetMeta::set(std::string_view key, std::string_view value) {
    if (!is_attribute_name(key))
        throw Error("\"" + std::string(key) +
                    "\" cannot name an attribute: use letters, digits and underscores, beginning with a letter.");
    // A known key keeps its place in the list and only its value changes; a new one goes to the
    // end.
    for (auto& [k, v] : entries)
        if (k == key) {
            v = value;
            return;
        }
    entries.emplace_back(key, value);
}

const std::string* DatasetMeta::find(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

void DatasetMeta::merge(const DatasetMeta& other) {
    for (const auto& [k, v] : other.entries) set(k, v);
}

std::string DatasetMeta::text() const {
    std::string out;
    for (const auto& [k, v] : entries) out += k + " = " + v + "\n";
    return out;
}

DatasetMeta read_meta_text(std::string_view text, const std::string& source) {
    DatasetMeta meta;
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        // Without a final newline, end is npos: the line is then the whole rest, and removing all
        // of it ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so that errors give the line's
        // number in the source.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // The first equals sign splits the line, so "note = a=b" gives the key note and the value
        // "a=b".
        const std::size_t eq = line.find('=');
        const std::string where = source + ", line " + std::to_string(number) + ": ";
        if (eq == std::string_view::npos) throw Error(where + "expected key = value, found \"" + std::string(line) + "\".");
        try {
            meta.set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
        } catch (const Error& e) {
            // set knows only the key, so its message is thrown again with the source and line in
            // front.
            throw Error(where + e.what());
        }
    }
    return meta;
}

DatasetMeta read_meta_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Unable to open the metadata file " + path + ".");
    std::ostringstream text;
    text << in.rdbuf();
    return read_meta_text(text.str(), path);
}

void set_attribute(DatasetMeta& meta, std::string_view key_value) {
    const std::size_t eq = key_value.find('=');
    if (eq == std::string_view::npos)
        throw Error("\"" + std::string(key_value) + "\" is not KEY=VALUE, such as title=\"Station 12, cast 3\".");
    meta.set(trim(key_value.substr(0, eq)), trim(key_value.substr(eq + 1)));
}

}  // namespace vx::core
