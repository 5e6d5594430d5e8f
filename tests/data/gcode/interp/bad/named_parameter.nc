; Named parameters #<name> are not supported
#<holes> = 5
