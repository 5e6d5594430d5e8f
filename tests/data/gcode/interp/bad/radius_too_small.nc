; Raio do arc muito pequeno para chegar no ponto final.
G2 X10 Y0 R4.99 F100
