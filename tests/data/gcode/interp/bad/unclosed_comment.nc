; Comentario tem que terminar
G0 X1 (open
