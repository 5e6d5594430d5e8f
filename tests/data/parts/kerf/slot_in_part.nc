(kerf 1.5 loops 1 warned 1: a slot 2 mm wide into the part's top edge)
G21 G90
G00 X0 Y0
M3
G01 X0 Y40
G01 X29 Y40
G01 X29 Y25
G01 X31 Y25
G01 X31 Y40
G01 X60 Y40
G01 X60 Y0
G01 X0 Y0
M5
M30
