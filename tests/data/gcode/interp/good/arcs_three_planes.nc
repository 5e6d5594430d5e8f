(arcs in each plane, centre words relative to the start)
G17 G2 X10 Y0 I5 J0 F200
G3 X0 Y0 I-5
G3 I5
G3 X0 Y0 Z5 I5 (helical full circle: centre at the end height)
G0 Z0
G19 G2 Y10 Z0 J5 K0
G3 Y0 Z0 J-5
G18 G2 X10 Z0 I5 K0
G18 G3 Z10 X10 K5
G18 G2 Z0 X10 K-5
G17 G0 X0 Y0 Z0
G2 X10 Y0 R5 (half circle by radius)
G2 X0 Y0 R-5 (the long way round)
G3 X3.14159 Y3.14159 R3.14159
M30
