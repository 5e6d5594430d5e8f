; Multiplo 'x' na mesma linha
G1 X1 X2 F100
