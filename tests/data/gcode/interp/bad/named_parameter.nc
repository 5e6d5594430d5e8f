; Formato de numero invalido.
#<holes> = 5
