// Rows of text printed as aligned columns for a terminal: each column as wide
// as its widest cell (in characters, UTF-8), two blanks between columns.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

void PrintAlignedTable(FILE *out, const std::vector<std::vector<std::string>> &rows);
