; Two g codes used from same modal group
G0 G2 X1
