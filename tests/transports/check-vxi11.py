#!/usr/bin/python3
"""zentavo-cli serve over VXI-11, driven by the clients of a bench: PyVISA, lxi-tools, rpcinfo.

Runs in a network and mount namespace of its own (re-executed under unshare), with loopback up,
a tmpfs on /run and an rpcbind of its own, so it never meets the machine's rpcbind."""
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

CLI = None  # set from the command line
INSIDE = "ZENTAVO_PRIVATE_NETWORK"
# Every server here is given this serial, so a reply can be compared across transports and
# servers.
SERIAL = "VXI-TEST-1"
IDENTITY = f"Zentavo,ZentavoTest,{SERIAL},1.0.4.0"
CORE_PROGRAM = 0x0607AF

# Fixed levels: every reading is the same on every transport and at every moment.
DC_CONFIG = "vcc = 4.75\nvref = 2.47\na0 = 1.5\nb0 = 0.25\na1 = -2\nb1 = 0.5\na2 = nan\n" \
    "a3 = inf\np1 = loopback\n" + "".join(f"a{pin} = {pin / 4}\n" for pin in range(4, 12))



def enter_private_network():
    if os.environ.get(INSIDE) != "1":
        os.environ[INSIDE] = "1"
        os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private",
                              "/usr/bin/python3", *sys.argv])
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run"], check=True)


class Rpcbind:
    """An rpcbind of this namespace, answering on port 111 once started."""

    def __init__(self):
        self.process = subprocess.Popen(["rpcbind", "-f"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        # rpcbind tells nobody it is ready: its port accepting is the sign.
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", 111), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise AssertionError("rpcbind did not start")
                time.sleep(0.01)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)


def registrations():
    """rpcbind's entries as (program, version, protocol, port)."""
    listing = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True,
                             timeout=10, check=True).stdout
    return [tuple(line.split()[:4]) for line in listing.splitlines()[1:]]


def core_ports():
    return [int(port) for program, version, protocol, port in registrations()
            if program == str(CORE_PROGRAM) and protocol == "tcp"]


class Server:
    """One zentavo-cli serve on a simulated card of its own, with its log."""

    def __init__(self, *arguments, config=DC_CONFIG, serving=True, command=None):
        self.folder = tempfile.TemporaryDirectory(prefix="zentavo-vxi11-")
        config_path = os.path.join(self.folder.name, "card.conf")
        with open(config_path, "w") as config_file:
            config_file.write(config)
        env = dict(os.environ, ZENTAVO_SIM_CONFIG=config_path,
                   ZENTAVO_SIM_DIR=os.path.join(self.folder.name, "card"))
        self.log = []
        self.log_changed = threading.Condition()
        self.process = subprocess.Popen(
            command or [CLI, "serve", "--serial", SERIAL, "--listen", "127.0.0.1:0", *arguments],
            env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()
        if not serving:
            return
        found = re.search(r"listening on [0-9.]+:(\d+)", self.wait_for_log(r"listening on"))
        self.raw_port = int(found.group(1))
        self.vxi11_port = None
        if "--no-vxi11" not in arguments:
            found = re.search(r"VXI-11 on [0-9.]+:(\d+)", self.wait_for_log(r"VXI-11 on"))
            self.vxi11_port = int(found.group(1))
            # The registration's outcome is the last line before serving.
            self.wait_for_log(r"VXI-11 (not )?registered")

    def _read_log(self):
        for line in self.process.stderr:
            with self.log_changed:
                self.log.append(line.rstrip("\n"))
                self.log_changed.notify_all()

    def wait_for_log(self, pattern, timeout=20):
        deadline = time.monotonic() + timeout
        with self.log_changed:
            while True:
                for line in self.log:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    raise AssertionError(f"no log line like {pattern!r} in {self.log}")
                self.log_changed.wait(min(left, 0.2))

    def stop(self, signal_number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        status = self.process.wait(timeout=20)
        self.reader.join(timeout=5)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=5)
        self.process.stderr.close()
        self.folder.cleanup()


class Vxi11Test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rpcbind = Rpcbind()
        cls.server = Server()
        import pyvisa
        cls.visa = pyvisa
        cls.manager = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        cls.manager.close()
        cls.server.stop()
        cls.server.close()
        cls.rpcbind.stop()

    def open_instr(self, timeout_ms=5000):
        device = self.manager.open_resource("TCPIP::127.0.0.1::INSTR", timeout=timeout_ms)
        device.read_termination = "\n"
        self.addCleanup(device.close)
        return device

    def open_socket(self):
        device = self.manager.open_resource(f"TCPIP::127.0.0.1::{self.server.raw_port}::SOCKET",
                                            read_termination="\n", write_termination="\n",
                                            timeout=5000)
        self.addCleanup(device.close)
        return device

    def test_lxi_scpi_in_its_default_mode(self):
        for message in ("*IDN?", "SYST:ERR?"):
            result = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", message],
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            expected = IDENTITY if message == "*IDN?" else '0,"No error"'
            self.assertEqual(result.stdout.strip(), expected)

    def test_lxi_discover_finds_the_card(self):
        result = subprocess.run(["lxi", "discover"], capture_output=True, text=True, timeout=30)
        self.assertIn(f'Found "{IDENTITY}" on address 127.0.0.1', result.stdout)

    def test_every_command_of_the_readme_answers_as_on_the_raw_socket(self):
        messages = [
            "*IDN?", "*RST", "*CLS", "*ESE 36", "*ESE?", "*SRE 16", "*SRE?", "*OPC", "*ESR?",
            "*OPC?", "*WAI", "*STB?", "SYST:ERR?", "SYST:VERS?", "SYST:CARD:SUPP?",
            "SYST:CARD:REF?", "MEAS:VOLT:DC? (@1:12)", "MEAS:VOLT:DC? AUTO,DEF,(@3)",
            "MEAS:VOLT? (@1)", "STAT:QUES?", "STAT:QUES:COND?", "STAT:QUES:ENAB 1",
            "STAT:QUES:ENAB?", "STAT:OPER?", "STAT:PRES", "CONF:VOLT:DC 10,DEF,(@1:4)",
            "CONF? (@1)", "READ?", "ROUT:SCAN (@4,1)", "ROUT:SCAN?", "INIT", "FETC?",
            "INP:MODE SING", "INP:MODE?", "MEAS:VOLT? (@1:4)", "INP:BOX OTH", "INP:BOX?",
            "SOUR:VOLT 2.5,(@1)", "SOUR2:VOLT -1.25", "SOUR:VOLT?", "DIG:DATA #HA5",
            "SOUR:DIG:DATA?", "DIG:DATA?", "FOO", "SOUR:VOLT 11,(@1)",
            "SYST:ERR:CODE:ALL?", "SYST:ERR:COUN?", "MEAS:VOLT?;SYST:ERR?", "*RST",
        ]
        vxi11 = self.open_instr()
        raw = self.open_socket()

        def replies(device):
            return [device.query(message) if "?" in message else device.write(message) and None
                    for message in messages]

        over_raw = replies(raw)
        over_vxi11 = replies(vxi11)
        self.assertEqual(over_vxi11, over_raw)
        self.assertIn(IDENTITY, over_vxi11)

    def test_a_failed_query_times_out_and_the_queue_says_why(self):
        device = self.open_instr(timeout_ms=200)
        with self.assertRaises(self.visa.errors.VisaIOError) as raised:
            device.query("MEAS:CURR? (@1)")
        self.assertEqual(raised.exception.error_code, self.visa.constants.VI_ERROR_TMO)
        self.assertEqual(device.query("SYST:ERR?"), '-113,"Undefined header;MEAS:CURR?"')

    def test_read_stb_is_the_links_status_byte(self):
        device = self.open_instr()
        self.assertEqual(device.read_stb(), 0)
        device.write("FOO")
        self.assertEqual(device.read_stb(), 0x04)
        device.write("*IDN?")
        self.assertEqual(device.read_stb(), 0x14)
        self.assertEqual(device.read(), IDENTITY)
        device.write("*CLS")
        self.assertEqual(device.read_stb(), 0)

    def test_a_query_longer_than_the_timeout_leaves_no_reply_for_the_next(self):
        # On the raw socket, *IDN? after this reads the self-test's late "0". *TST? waits for
        # its outputs to settle at every step, about 0.4 s; pyvisa-py gives up on a call a
        # second after the timeout, and can't read on after that, so the margin stays wide.
        device = self.open_instr(timeout_ms=300)
        outcome = None
        try:
            outcome = device.query("*TST?")
        except self.visa.errors.VisaIOError as error:
            outcome = error.error_code
        # The number of failed lines, or nothing in time: either way, the exchange ends here.
        self.assertTrue(outcome == self.visa.constants.VI_ERROR_TMO or
                        (isinstance(outcome, str) and outcome.isdigit()), outcome)
        device.timeout = 5000
        self.assertEqual(device.query("*IDN?"), IDENTITY)
        device.clear()
        self.assertEqual(device.query("*IDN?"), IDENTITY)

    def test_lock_excl_keeps_a_second_session_out_until_unlocked(self):
        holder = self.open_instr()
        other = self.open_instr()
        holder.lock_excl()
        # pyvisa-py asks for the lock and writes without the wait flag: refused at once.
        with self.assertRaises(self.visa.errors.VisaIOError) as raised:
            other.lock_excl(timeout=50)
        self.assertEqual(raised.exception.error_code, self.visa.constants.VI_ERROR_RSRC_LOCKED)
        with self.assertRaises(self.visa.errors.VisaIOError):
            other.query("*IDN?")
        self.assertEqual(holder.query("*IDN?"), IDENTITY)
        holder.unlock()
        other.lock_excl()
        self.assertEqual(other.query("*IDN?"), IDENTITY)
        other.unlock()

    def test_assert_trigger_is_accepted(self):
        device = self.open_instr()
        device.assert_trigger()
        self.assertEqual(device.query("SYST:ERR?"), '0,"No error"')

    def test_labgrid_drives_the_card_from_an_environment_file(self):
        from labgrid import Environment
        with tempfile.NamedTemporaryFile("w", suffix=".yaml") as environment:
            environment.write("targets:\n  main:\n    resources:\n      PyVISADevice:\n"
                              "        type: TCPIP\n        url: 127.0.0.1\n"
                              "    drivers:\n      PyVISADriver: {}\n")
            environment.flush()
            target = Environment(environment.name).get_target("main")
            driver = target.get_driver("PyVISADriver")
            session = driver.get_session()
            session.read_termination = "\n"
            self.addCleanup(session.close)
            self.assertEqual(session.query("*IDN?"), IDENTITY)
            session.write("SOUR:VOLT 1.5,(@2)")
            self.assertEqual(session.query("SOUR:VOLT? (@2)"), "1.5")
            target.deactivate(driver)

    def test_several_links_at_once_keep_their_own_settings(self):
        devices = [self.open_instr() for _ in range(6)]
        mismatches = []

        def drive(index, device):
            mode = "SING" if index % 2 else "DIFF"
            device.write(f"*ESE {index}")
            device.write(f"INP:MODE {mode}")
            for _ in range(30):
                got = (device.query("*ESE?"), device.query("INP:MODE?"))
                if got != (str(index), mode):
                    mismatches.append((index, got))

        threads = [threading.Thread(target=drive, args=pair) for pair in enumerate(devices)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        self.assertEqual(mismatches, [])


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def record(body, last=True):
    return struct.pack(">I", len(body) | (0x80000000 if last else 0)) + body


def call(xid, program, version, procedure, arguments=b""):
    return struct.pack(">10I", xid, 0, 2, program, version, procedure, 0, 0, 0, 0) + arguments


# Each kind of bad input once: answered by the RPC layer, or the connection closed.
BAD_INPUT = [
    record(call(1, 0x0607B0, 1, 10)),                       # another program
    record(call(2, CORE_PROGRAM, 9, 10)),                   # another version
    record(call(3, CORE_PROGRAM, 1, 77)),                   # an unknown procedure
    record(call(4, CORE_PROGRAM, 1, 11, struct.pack(">4I", 1, 0, 0, 8) +
                struct.pack(">I", 0x7FFFFFF0) + b"abc")),   # data beyond the record
    record(call(5, CORE_PROGRAM, 1, 11, struct.pack(">5I", 424242, 0, 0, 8, 1) + b"x\0\0\0")),
    struct.pack(">I", 0xFFFFFFF0) + b"abc",                 # a fragment of 2 GiB announced
    struct.pack(">I", 0x80000100) + b"abc",                 # a record cut short
    record(b"\0" * 40, last=False) + b"\0\0",              # a fragment, then nothing whole
]


class BadInputTest(unittest.TestCase):
    def test_bad_rpc_input_leaves_the_server_answering_with_memory_flat(self):
        server = Server()
        self.addCleanup(server.close)

        def rounds(count):
            for _ in range(count):
                for data in BAD_INPUT:
                    connection = socket.create_connection(("127.0.0.1", server.vxi11_port),
                                                          timeout=10)
                    connection.sendall(data)
                    connection.shutdown(socket.SHUT_WR)
                    # An answer or the close: either comes, neither hangs.
                    while connection.recv(4096):
                        pass
                    connection.close()

        rounds(50)
        before = resident_kib(server.process.pid)
        rounds(300)
        after = resident_kib(server.process.pid)
        # AddressSanitizer's allocator keeps what is freed for a while: there memory is judged
        # by the release build, and this run judges that nothing crashes or hangs.
        with open(f"/proc/{server.process.pid}/maps") as maps:
            sanitized = "libasan" in maps.read()
        if not sanitized:
            self.assertLess(after - before, 512, f"{before} KiB, then {after} KiB")
        self.assertIsNone(server.process.poll())
        connection = socket.create_connection(("127.0.0.1", server.raw_port), timeout=10)
        connection.sendall(b"*IDN?\n")
        self.assertEqual(connection.makefile().readline().strip(), IDENTITY)
        connection.close()


class RegistrationTest(unittest.TestCase):
    """rpcbind's entry: made at start, never someone else's replaced, taken back at every end."""

    def setUp(self):
        self.rpcbind = Rpcbind()
        self.addCleanup(lambda: self.rpcbind.stop())

    def start(self, *arguments):
        server = Server(*arguments)
        self.addCleanup(server.close)
        return server

    def test_registered_while_serving_and_unregistered_by_every_ending_signal(self):
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                server = self.start()
                self.assertEqual(core_ports(), [server.vxi11_port])
                server.wait_for_log(r"VXI-11 registered with rpcbind for port " +
                                    str(server.vxi11_port))
                self.assertEqual(server.stop(signal_number), -signal_number)
                self.assertEqual(core_ports(), [])

    def test_another_programs_entry_is_never_replaced(self):
        first = self.start()
        second = self.start()
        line = second.wait_for_log(r"VXI-11 not registered")
        self.assertIn(f"port {first.vxi11_port}", line)
        self.assertIn(f"TCPIP::127.0.0.1,{second.vxi11_port}::INSTR", line)
        second.stop()
        self.assertEqual(core_ports(), [first.vxi11_port])
        # The second serves on: lxi reaches the registered first, which is still there.
        result = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.stdout.strip(), IDENTITY)

    def test_without_rpcbind_one_line_and_serving_on(self):
        self.rpcbind.stop()
        server = self.start()
        line = server.wait_for_log(r"VXI-11 not registered")
        self.assertIn("rpcbind is not reachable", line)
        self.assertIn(f"TCPIP::127.0.0.1,{server.vxi11_port}::INSTR", line)
        connection = socket.create_connection(("127.0.0.1", server.raw_port), timeout=10)
        connection.sendall(b"*IDN?\n")
        self.assertEqual(connection.makefile().readline().strip(), IDENTITY)
        connection.close()

    def test_a_fixed_port_and_the_one_after_it(self):
        # Fixed ports are safe here: the namespace's loopback is this test's alone.
        server = self.start("--vxi11-port", "4880")
        self.assertEqual(server.vxi11_port, 4880)
        server.wait_for_log(r"abort channel on port 4881$")
        self.assertEqual(core_ports(), [4880])
        taken = Server("--vxi11-port", "4880", serving=False)
        self.addCleanup(taken.close)
        self.assertEqual(taken.process.wait(timeout=20), 5)
        taken.wait_for_log(r"cannot listen for VXI-11 on 127\.0\.0\.1:4880: ")
        self.assertFalse([line for line in taken.log if "card 0 open" in line])
        for value in ("65535", "x", "-1"):
            usage = Server("--vxi11-port", value, serving=False)
            self.addCleanup(usage.close)
            self.assertEqual(usage.process.wait(timeout=20), 2)
            usage.wait_for_log(r"--vxi11-port must be a whole number from 0 to 65534")
        self.assertEqual(core_ports(), [4880])

    def test_identification_page_names_the_instr_resource_as_clients_reach_it(self):
        for registered in (True, False):
            with self.subTest(registered=registered):
                if not registered:
                    self.rpcbind.stop()
                server = self.start("--http-port", "0")
                page = re.search(r"identification page on (http://\S+/)",
                                 server.wait_for_log(r"identification page on ")).group(1)
                body = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "10",
                                       page + "lxi/identification"], capture_output=True,
                                      text=True, timeout=30, check=True).stdout
                addresses = [element.text for element in ElementTree.fromstring(body).iter(
                    "{http://www.lxistandard.org/InstrumentIdentification/1.0}"
                    "InstrumentAddressString")]
                instr = ("TCPIP::127.0.0.1::inst0::INSTR" if registered
                         else f"TCPIP::127.0.0.1,{server.vxi11_port}::INSTR")
                self.assertEqual(addresses,
                                 [f"TCPIP::127.0.0.1::{server.raw_port}::SOCKET", instr])
                server.stop()

    def activated(self, raw_port, core_port, *arguments, core_host="127.0.0.1"):
        """serve as systemd starts it: the raw socket and VXI-11's core channel passed by name,
        the server started by the first connection to either."""
        server = Server(serving=False, command=[
            "systemd-socket-activate", "-l", f"127.0.0.1:{raw_port}", "-l",
            f"{core_host}:{core_port}", "--fdname=scpi:vxi11", "-E", "ZENTAVO_SIM_CONFIG", "-E",
            "ZENTAVO_SIM_DIR", CLI, "serve", "--serial", SERIAL, *arguments])
        self.addCleanup(server.close)
        server.wait_for_log(r"Listening on .*:" + str(core_port))
        return server

    def test_socket_activation_passes_the_core_channel_by_its_name(self):
        # Fixed ports are safe here: the namespace's loopback is this test's alone.
        server = self.activated(5025, 5030)
        # Nothing registered before serve runs: a client that knows the port starts it.
        self.assertEqual(core_ports(), [])
        connection = socket.create_connection(("127.0.0.1", 5030), timeout=10)
        connection.sendall(record(call(7, CORE_PROGRAM, 1, 0)))
        mark, xid, direction, accepted, _, _, status = struct.unpack(
            ">7I", connection.makefile("rb").read(28))
        connection.close()
        self.assertEqual((mark, xid, direction, accepted, status), (0x80000018, 7, 1, 0, 0))
        server.wait_for_log(r"VXI-11 on 127\.0\.0\.1:5030, abort channel on port 5031$")
        server.wait_for_log(r"VXI-11 registered with rpcbind for port 5030")
        self.assertEqual(core_ports(), [5030])
        result = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "*IDN?"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.stdout.strip(), IDENTITY, result.stderr)
        raw = socket.create_connection(("127.0.0.1", 5025), timeout=10)
        raw.sendall(b"*IDN?\n")
        self.assertEqual(raw.makefile().readline().strip(), IDENTITY)
        raw.close()
        # Only the sockets it was given: nothing opened beside them for either.
        self.assertFalse([line for line in server.log if "from systemd" in line])
        self.assertFalse([line for line in server.log
                          if re.search(r"listening on .*127\.0\.0\.1:(?!5025\b)", line)])
        self.assertEqual(server.stop(), -signal.SIGTERM)
        self.assertEqual(core_ports(), [])

    def test_socket_activation_on_every_address_has_the_abort_channel_take_ipv4_too(self):
        # systemd-socket-activate leaves [::] to the system's default, IPv4 clients too.
        server = self.activated(5225, 5230, core_host="[::]")
        raw = socket.create_connection(("127.0.0.1", 5225), timeout=10)
        raw.sendall(b"*IDN?\n")
        self.assertEqual(raw.makefile().readline().strip(), IDENTITY)
        raw.close()
        server.wait_for_log(r"abort channel on port 5231$")
        for host in ("127.0.0.1", "::1"):
            socket.create_connection((host, 5230), timeout=10).close()
            socket.create_connection((host, 5231), timeout=10).close()
        self.assertEqual(server.stop(), -signal.SIGTERM)

    def test_every_address_has_vxi11_take_ipv4_clients_as_the_raw_socket_does(self):
        server = Server(serving=False, command=[
            CLI, "serve", "--serial", SERIAL, "--listen", "[::]:5325", "--vxi11-port", "5330"])
        self.addCleanup(server.close)
        server.wait_for_log(r"abort channel on port 5331$")
        for host in ("127.0.0.1", "::1"):
            for port in (5325, 5330, 5331):
                socket.create_connection((host, port), timeout=10).close()
        self.assertEqual(server.stop(), -signal.SIGTERM)

    def test_socket_activation_with_no_vxi11_closes_the_core_channel(self):
        server = self.activated(5125, 5130, "--no-vxi11")
        connection = socket.create_connection(("127.0.0.1", 5125), timeout=10)
        connection.sendall(b"*IDN?\n")
        self.assertEqual(connection.makefile().readline().strip(), IDENTITY)
        connection.close()
        server.wait_for_log(r"from systemd")
        self.assertEqual(
            [line for line in server.log if "from systemd" in line],
            ["zentavo-cli: serve: descriptor 4 from systemd is for VXI-11, which --no-vxi11 "
             "leaves off; closed"])
        self.assertRaises(ConnectionRefusedError, socket.create_connection, ("127.0.0.1", 5130),
                          timeout=10)
        self.assertEqual(core_ports(), [])
        self.assertEqual(server.stop(), -signal.SIGTERM)

    def test_no_vxi11_opens_and_registers_nothing(self):
        server = self.start("--no-vxi11")
        self.assertEqual(core_ports(), [])
        self.assertFalse([line for line in server.log if "VXI-11" in line])
        self.assertEqual(server.stop(), -signal.SIGTERM)


if __name__ == "__main__":
    enter_private_network()
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
