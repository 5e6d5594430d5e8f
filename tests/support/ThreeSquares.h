#pragma once
// A cutting program for whole runs on the simulated board: three 20 mm
// squares with leads, cut left to right (the second one's lower left corner
// at x 50).

inline constexpr char kThreeSquares[] =
    "G21 G90\n"
    "G00 X-5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y20\nG01 X20 Y20\nG01 X20 Y0\nG01 X0 Y0\nG01 X-3 Y-3\nM5\n"
    "G00 X45 Y0\nM3\nG01 X50 Y0\nG01 X50 Y20\nG01 X70 Y20\nG01 X70 Y0\nG01 X50 Y0\nG01 X47 Y-3\nM5\n"
    "G00 X95 Y0\nM3\nG01 X100 Y0\nG01 X100 Y20\nG01 X120 Y20\nG01 X120 Y0\nG01 X100 Y0\nG01 X97 Y-3\nM5\n"
    "M30\n";
