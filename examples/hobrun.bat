call pelgrin packets/00a1b2c3 outbound/139c0005 outbound/139c0005.SA0 #
call pelgrin packets/00a1b2c4 outbound/139c0005 outbound/139c0005.SA0 #
call pelgrin packets/00a1b2c5 outbound/139c0064 outbound/139c0064.sa0 d ZIP
