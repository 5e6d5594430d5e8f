(values of expressions and functions, read back as X of feed moves)
F1
G1 X[1+2*3]
G1 X[2**3]
G1 X[-8 mod 3]
G1 X[2*3**2]
G1 X[10-4-3]
G1 X[7/2]
G1 X[1 and 0]
G1 X[1 or 0]
G1 X[1 xor 1]
G1 X[0 xor 1]
G1 Xatan[1]/[1]
G1 Xabs[-3]
G1 Xacos[0]
G1 Xasin[1]
G1 Xcos[60]
G1 Xsin[30]
G1 Xtan[45]
G1 Xexp[0]
G1 Xfix[-2.5]
G1 Xfup[2.1]
G1 Xln[1]
G1 Xround[2.5]
G1 Xround[-2.5]
G1 Xsqrt[16]
#1=5
G1 X#1
#1=9 G1 X#1 (the setting takes effect after the line)
G1 X#1
#2=3 #3=7
G1 X##2
G1 X#100 (never set: 0)
G1 X+1.5
G1 X-.5
G1 X1.
G1 X1.23456
G1 X-1.23456
M30
