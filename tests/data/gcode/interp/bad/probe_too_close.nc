; Start point too close to probe point
G38.2 Z-0.1 F100
