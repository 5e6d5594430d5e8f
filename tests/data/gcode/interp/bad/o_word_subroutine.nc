; O-word subroutines, loops and branches (o...sub, call, while, if) are not supported
o100 sub
