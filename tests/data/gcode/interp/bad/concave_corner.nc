; Concave corner with cutter radius comp
G0 X0 Y-5
G41 P1
G1 X0 Y0 F100
X10 Y0
X10 Y10
