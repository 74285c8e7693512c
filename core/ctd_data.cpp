#include "ctd_data.h"

#include <cctype>

#include "error.h"
#include "line_reader.h"
#include "numfmt.h"

void CTD_Data::load_ctd(const std::string& file, int time_col, int temp_col, int saln_col,
                        int pres_col) {
    LineReader in(file);
    if (!in.is_open()) throw vx::Error("Unable to open file.");
    std::vector<ctd_struct> read;
    ctd_struct rec{};
    bool in_data = false;
    std::string_view line;
    while (in.next(line)) {
        if (!in_data) {
            bool letter = false;
            for (char ch : line)
                if (std::isalpha(static_cast<unsigned char>(ch))) {
                    letter = true;
                    break;
                }
            if (letter) continue;
            in_data = true;
        }
        int k = 0;
        std::size_t i = 0, n = line.size();
        auto sep = [](char ch) { return ch == ' ' || ch == '\t' || ch == ','; };
        while (true) {
            while (i < n && sep(line[i])) ++i;
            if (i == n) break;
            std::size_t j = i;
            while (j < n && !sep(line[j])) ++j;
            ++k;
            double v = vx::token_value(line.substr(i, j - i));
            if (k == time_col) rec.time = v;
            if (k == temp_col) rec.temperature = v;
            if (k == saln_col) rec.salinity = v;
            if (k == pres_col) rec.pressure = v;
            i = j;
        }
        if (k == 0) continue;
        rec.spare = 0.0;
        read.push_back(rec);
    }
    records.insert(records.end(), read.begin(), read.end());
    path = file;
}
