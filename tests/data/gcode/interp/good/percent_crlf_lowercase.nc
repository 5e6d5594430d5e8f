%
n10 g21 g90 (lower case, line numbers)
n20 g0x1y2
n30 G1X3Y4F500 ;a comment to the end of the line (with brackets)
n40 g2x5y6i1j1(comment glued to words)
n60 g0 x10
%
G0 X99 (after the closing percent: never read)
