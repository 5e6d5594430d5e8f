; P not allowed
G21 G90
G64 P0.01
