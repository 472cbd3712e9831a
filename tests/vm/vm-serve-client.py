#!/usr/bin/python3
"""The host's side of the VM's serve test: a card in another machine, read and set over the
network over VXI-11 (the port found through the guest's rpcbind), by the panel through the
network card library, then with PyVISA on the raw socket, as a test executive would.
Usage: vm-serve-client.py HOST_PORT VXI11_HOST_PORT RPCBIND_HOST_PORT PANEL NETWORK_CARD_DIR
STARTUP_CALLS (the ports forwarded to the guest; ZentavoTest, the folder of the network card's
libZentavo.so.1, tests/startup-calls.txt)"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import pyvisa

port, vxi11_port, rpcbind_port = (int(argument) for argument in sys.argv[1:4])
panel, network_card_dir, startup_calls_path = sys.argv[4:7]
# Where serve in the guest listens for VXI-11, as serve-scenario.sh starts it.
GUEST_VXI11_PORT = 5030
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

class RpcClient:
    """ONC RPC calls over TCP, as VXI-11 and the portmapper take them. PyVISA's INSTR needs the
    guest's portmapper at port 111 of the address it is given, which a forwarded port is not."""

    def __init__(self, port, program, version):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.program = program
        self.version = version
        self.xid = 0

    def call(self, procedure, arguments):
        """The results of an accepted call, as bytes."""
        self.xid += 1
        body = struct.pack(">10I", self.xid, 0, 2, self.program, self.version, procedure,
                           0, 0, 0, 0) + arguments
        self.connection.sendall(struct.pack(">I", 0x80000000 | len(body)) + body)
        reply = b""
        last = False
        while not last:
            mark = struct.unpack(">I", self.receive(4))[0]
            last = mark & 0x80000000 != 0
            reply += self.receive(mark & 0x7FFFFFFF)
        xid, direction, accepted, _, _, status = struct.unpack(">6I", reply[:24])
        if (xid, direction, accepted, status) != (self.xid, 1, 0, 0):
            raise AssertionError(f"RPC procedure {procedure} not answered: {reply[:24].hex()}")
        return reply[24:]

    def receive(self, count):
        data = b""
        while len(data) < count:
            more = self.connection.recv(count - len(data))
            if not more:
                raise AssertionError("the connection closed in the middle of a reply")
            data += more
        return data

    def close(self):
        self.connection.close()


def opaque(data):
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


class Vxi11Link:
    """One link to inst0: write a message with END, read its reply to the last piece."""

    def __init__(self, port):
        self.rpc = RpcClient(port, 0x0607AF, 1)
        error, self.link = struct.unpack(
            ">2I", self.rpc.call(10, struct.pack(">3I", 0, 0, 0) + opaque(b"inst0"))[:8])
        if error != 0:
            raise AssertionError(f"create_link: error {error}")

    def write(self, message):
        # lid, io_timeout, lock_timeout, flags (END), data
        results = self.rpc.call(11, struct.pack(">4I", self.link, 20000, 0, 8) +
                                opaque(message.encode()))
        error = struct.unpack(">I", results[:4])[0]
        if error != 0:
            raise AssertionError(f"device_write {message!r}: error {error}")

    def query(self, message):
        self.write(message)
        reply = b""
        reason = 0
        while reason & 4 == 0:
            # lid, requestSize, io_timeout, lock_timeout, flags, termChar
            results = self.rpc.call(12, struct.pack(">6I", self.link, 65536, 20000, 0, 0, 0))
            error, reason, length = struct.unpack(">3I", results[:12])
            if error != 0:
                raise AssertionError(f"device_read after {message!r}: error {error}")
            reply += results[12:12 + length]
        return reply.decode().rstrip("\r\n")

    def close(self):
        self.rpc.call(23, struct.pack(">I", self.link))
        self.rpc.close()


manager = pyvisa.ResourceManager("@py")
failures = []


def check(what, ok):
    print(("PASS  " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def panel_trace_on_the_network_card():
    """Runs the panel on Xvfb with the network card on the forwarded raw socket until it has
    polled three times, ends it as a desktop does, and gives its trace without the times."""
    folder = tempfile.mkdtemp(prefix="zentavo-vm-panel-")
    config = os.path.join(folder, "network.conf")
    with open(config, "w") as config_file:
        config_file.write(f"address = 127.0.0.1:{port}\ntimeout_ms = 20000\n")
    trace = os.path.join(folder, "panel.trace")
    display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp"], stdout=subprocess.PIPE, text=True)
    env = dict(os.environ, DISPLAY=":" + display.stdout.readline().strip(),
               LD_LIBRARY_PATH=network_card_dir, ZENTAVO_NETWORK_CONFIG=config,
               ZENTAVO_TRACE=trace, QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([panel], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 120
    polls = 0
    while polls < 3 and program.poll() is None and time.monotonic() < deadline:
        time.sleep(0.2)
        if os.path.exists(trace):
            with open(trace) as lines:
                polls = sum(" GetDigitalPortP1 " in line for line in lines)
    program.send_signal(signal.SIGTERM)
    status = program.wait(timeout=60)
    print("panel's messages:", program.stderr.read().strip() or "none")
    display.terminate()
    display.wait(timeout=30)
    check("the panel polled the card in the VM three times", polls >= 3)
    check("the panel ended by SIGTERM with status 0", status == 0)
    if not os.path.exists(trace):
        return []
    with open(trace) as lines:
        return [line.rstrip("\n").split(" ", 1)[1] for line in lines]


# VXI-11 first: the raw socket's session ends with the self-test, after which the guest stops
# serve.
portmapper = RpcClient(rpcbind_port, 100000, 2)
# GETPORT: program, version, protocol (TCP), port.
registered = struct.unpack(">I", portmapper.call(3, struct.pack(">4I", 0x0607AF, 1, 6, 0)))[0]
portmapper.close()
check(f"the guest's rpcbind names VXI-11's port {GUEST_VXI11_PORT}",
      registered == GUEST_VXI11_PORT)
link = Vxi11Link(vxi11_port)
check("*IDN? over VXI-11 names the comedi board", link.query("*IDN?").split(",")[2:3] == ["comedi_test-0"])
link.write("INP:MODE SING")
for volts in (2, -4.5):
    link.write(f"SOUR:VOLT {volts},(@1);VOLT -1,(@2)")
    readings = [float(value) for value in link.query("MEAS:VOLT? (@1,2)").split(",")]
    print(f"over VXI-11, output 1 = {volts} V, output 2 = -1 V: A0, A1 read {readings}")
    check(f"over VXI-11, A0 follows output 1 at {volts} V", abs(readings[0] - volts) < 0.01)
    check("over VXI-11, A1 follows output 2 at -1 V", abs(readings[1] + 1) < 0.01)
link.write("SOUR:DIG:DATA 60")
check("over VXI-11, P1 reads back P0", link.query("SENS:DIG:DATA?") == "60")
check("no error on the VXI-11 link", link.query("SYST:ERR?") == '0,"No error"')
link.close()

# The panel on this machine, the card in the VM: its start-up and its polls as on a local card,
# every poll reading back on the loopback wiring what the start-up wrote (both outputs at 0 V,
# within two bits of comedi_test, on A0 - B0 and A1 - B1; P1 the 255 of P0).
calls = panel_trace_on_the_network_card()
with open(startup_calls_path) as startup:
    expected = startup.read().splitlines()
check("the panel's start-up on the network card is a local card's", calls[:len(expected)] == expected)
zero_readings = [call for call in calls if call.startswith(("getADV 1 0x00 = ", "getADV 1 0x11 = "))]
ports = [call for call in calls if call.startswith("GetDigitalPortP1 = ")]
print("panel's readings of A0 - B0, A1 - B1 and P1:", zero_readings[:4], ports[:2])
check("the panel reads both outputs back at 0 V through the network",
      len(zero_readings) >= 4 and all(abs(float(call.split()[-1])) <= 0.00062
                                      for call in zero_readings))
check("the panel reads P1 back at 255 through the network",
      len(ports) >= 2 and all(call == "GetDigitalPortP1 = 255" for call in ports))
check("DeInitZentavo is the panel's last call", calls[-1:] == ["DeInitZentavo"])

card = manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                             write_termination="\n", timeout=20000)
identity = card.query("*IDN?")
print("identity:", identity)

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
