#1=2 #2=[#1*3]
G1 X[#1+#2*2] Y[sin[30]+cos[60]] Z[2**3 mod 5] F[100/4]
G1 Xatan[1]/[#1] Ysqrt[16] Zround[-2.5]
G1 X##1 Y[1 and 0 or 1 xor 1] F100
G1 Xexp[ln[2]] Yfix[-1.5] Zfup[1.2]
M2
