; M codes above M99 (another controller's own codes) are not supported
G21
M3
G01 X10 F1000
M190 P3
