# The terminal scripts/run starts: Ethernet up on 127.0.0.2, and a modem and
# a Wi-Fi module that come up when a profile asks for them.  Every line is
# read again at each call: edit this file while the device runs to change
# what the "hardware" does next (README, "The scriptable terminal").
eth0=127.0.0.2
# the modem: attached a second after power-on, PPP up after three checks
power_on=0
attach=-1~1000,0
channel=/dev/mux1
ppp_check=1032*3,0
ppp0=127.0.0.3
# the Wi-Fi module: two access points in range, joined after two checks
wifi_power=0
wifi_scan=Office:3,Guest:0
wifi_join=1
wifi_status=0*2,1
wlan0=127.0.0.4
# USSD: the balance, in UCS-2 hexadecimal ("Баланс: 100.00 р.")
ussd=04110430043B0430043D0441003A0020003100300030002E0030003000200440002E
