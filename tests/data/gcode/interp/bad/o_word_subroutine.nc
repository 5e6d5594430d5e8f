; Unknown word where unary operation could be
o100 sub
