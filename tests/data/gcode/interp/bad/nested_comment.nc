; Nested comment found
G0 X1
(a (b) c)
