; Bad character used
G21
M3 $0 S1
