; Cutter gouging with cutter radius comp
G41 P1
G1 X0.5 Y0 F100
