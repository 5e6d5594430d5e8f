; R clearance plane unspecified in cycle
G0 Z5
G81 X0 Y0 Z-1
