#!/usr/bin/python3
"""The host's side of the VM's serve test: a card in another machine, read and set over the
network with PyVISA, as a test executive would. Usage: vm-serve-client.py HOST_PORT"""
import socket
import sys
import time

import pyvisa

port = int(sys.argv[1])
deadline = time.monotonic() + 600  # as long as boot-vm.sh lets QEMU run


def server_answers():
    """Whether the server in the guest answers *IDN? on the forwarded port. QEMU accepts there at
    once and closes the connection when the guest refuses it; PyVISA's read spins on a closed
    socket until its timeout, which would take a core from the emulated machine for minutes."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as probe:
            probe.sendall(b"*IDN?\n")
            probe.settimeout(10)
            return probe.recv(256).startswith(b"Zentavo,")
    except OSError:
        return False


# The guest answers once it has booted and its earlier scenarios have run (TCG: minutes).
while not server_answers():
    if time.monotonic() > deadline:
        sys.exit("FAIL: the server in the VM never answered *IDN?")
    time.sleep(2)

manager = pyvisa.ResourceManager("@py")
card = manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                             write_termination="\n", timeout=20000)
identity = card.query("*IDN?")
print("identity:", identity)
failures = []


def check(what, ok):
    print(("PASS  " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


check("*IDN? names the program", identity.startswith("Zentavo,ZentavoTest,"))
# The serial tells this card from another of the machine: the board and its device number.
check("*IDN?'s serial is the comedi board and its number", identity.split(",")[2:3] == ["comedi_test-0"])
check("Vcc as the comedi configuration says", card.query("SYST:CARD:SUPP?") == "5")
card.write("INP:MODE SING")
for volts in (5, -3.25):
    card.write(f"SOUR:VOLT {volts},(@1);VOLT 1.5,(@2)")
    readings = card.query_ascii_values("MEAS:VOLT? (@1,2)")
    print(f"output 1 = {volts} V, output 2 = 1.5 V: A0, A1 read {readings}")
    check(f"A0 follows output 1 at {volts} V", abs(readings[0] - volts) < 0.01)
    check("A1 follows output 2 at 1.5 V", abs(readings[1] - 1.5) < 0.01)
card.write("INP:MODE DIFF")
difference = card.query_ascii_values("MEAS:VOLT? (@1)")[0]
check("A0 - B0 reads output 1 minus output 2", abs(difference - (-3.25 - 1.5)) < 0.02)
card.write("SOUR:DIG:DATA #HA5")
check("P1 reads back P0 over the network", card.query("SENS:DIG:DATA?") == "165")
card.timeout = 120000  # the self-test steps both outputs and P0: seconds here, not minutes
check("the self-test passes with the VM's wiring", card.query("*TST?") == "0")
check("no error on the way", card.query("SYST:ERR?") == '0,"No error"')
card.close()
manager.close()
sys.exit(1 if failures else 0)
