G21
(Kontur Ě ᨀ 😀)
G1 X1 Y2 Z3 F600
G1 X4,5
M30
