; Spindle not turning clockwise in g84
F100
G84 X0 Y0 Z-1 R1
