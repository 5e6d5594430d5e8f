(start)
G0 (a) X1 (b) Y2 (c)
;whole line
G1 X3 F100 ; tail (with brackets)
(   )
( Não é ASCII )
M30 (end)
