G21
G0 X1 Y1
G1 X2 Y2 F100
(written by the program)
G91.1
G2 X4 Y2 I1 J0
G38.2 Z-5 F50
G0 X9
