(compensated contour: a line, a half circle, a line, right of the travel)
G0 X-5 Y0
G42 P1
G1 X0 Y0 F100
X10 Y0
G3 X10 Y10 I0 J5
G1 X0 Y10
G40
G0 X-5 Y10
(left of the travel, clockwise square)
G0 X0 Y-5
G41 P1
G1 X0 Y0
X0 Y10
X10 Y10
X10 Y0
X0 Y0
G40
G0 X0 Y-5
M30
