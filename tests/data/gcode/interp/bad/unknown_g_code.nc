; Codigo 'g' não conhecido.
G0 X1
G5 X1
