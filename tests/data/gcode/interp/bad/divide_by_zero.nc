; Divide by zero.
#1=0
G1 X[1/#1] F1
