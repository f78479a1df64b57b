; Kelmo.Ctl - TIC processor configuration of a sample point-less node
; Only ADDRESS, MAIL_OUT and NODE matter to the area manager; the rest is the processor's.

Address         2:5020/9911
Address         2:5020/9911.1          ; a second AKA for the point net is listed here too
Address         2:5020/9911
SysOp           Ivan Petrov
Inbound         ./inbound
Outbound        ./outbound
Mail_Out        ./netmail
LogFile         ./kelmo.log
Hold            ./hold

; Links: address, FileFix password, flags
Node    2:5020/100      HUBPASS   Hold Notify
Node    2:5020/1042     d0wnl1nk  Direct
node    5020/777        secret77
NODE    2:5030/15       spb15     Crash
Node    3:633/280       ozlink
Node    2:5020/9911.7   pointpw   Hold
Node    204             local204
