; Radius to end of arc differs from radius to start
G0 X0 Y0
G2 X10 I5.2 F100
