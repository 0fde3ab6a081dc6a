/*
 * Prints rows as aligned columns in two passes: the first finds each column's widest cell in
 * characters, the second pads every cell except a row's last.
 */
#include "app/texttable.h"

#include <algorithm>

namespace {

size_t CharCount(const std::string &utf8)
{
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
    // once.
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

void PrintAlignedTable(FILE *out, const std::vector<std::vector<std::string>> &rows)
{
    std::vector<size_t> widths;
    for (const auto &row : rows) {
        // Rows may differ in length, so widths grows to the longest row and new columns start at
        // zero.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], CharCount(row[c]));
    }
    for (const auto &row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(widths[c] - CharCount(row[c]) + 2, ' ');
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}
