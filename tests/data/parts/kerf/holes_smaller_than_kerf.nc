(kerf 1.5 loops 1 warned 1: a round hole of radius 1.2 and a square hole of 2.5 vanish)
G21 G90
G00 X0 Y0
M3
G01 X0 Y40
G01 X40 Y40
G01 X40 Y0
G01 X0 Y0
M5
G00 X21.2 Y20
M3
G03 X21.2 Y20 I-1.2 J0
M5
G00 X5 Y5
M3
G01 X7.5 Y5
G01 X7.5 Y7.5
G01 X5 Y7.5
G01 X5 Y5
M5
M30
