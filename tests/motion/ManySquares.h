#pragma once
// A generated program of many small parts, for starts that must be queued
// in pieces.

#include <cstdio>
#include <string>

namespace controller_test {

// 5 mm squares in rows of 200, 10 mm apart, from the origin: 7 segments a
// part (a rapid, the torch on, four cuts, the torch off).
inline std::string ManySquares(int parts) {
    std::string text = "G21 G90\n";
    char line[160];
    for (int i = 0; i < parts; ++i) {
        const int x = (i % 200) * 10;
        const int y = (i / 200) * 10;
        std::snprintf(line, sizeof line, "G0 X%d Y%d\nM3\nG1 X%d F2000\nG1 Y%d\nG1 X%d\nG1 Y%d\nM5\n", x, y, x + 5,
                      y + 5, x, y);
        text += line;
    }
    return text + "M30\n";
}

}  // namespace controller_test
