#!/usr/bin/python3
"""zentavo-cli serve driven as a test engineer drives an instrument: PyVISA over TCP."""
import fcntl
import json
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import struct
import tempfile
import termios
import threading
import time
import unittest

import pyvisa

CLI = None  # set from the command line

# Fixed levels, so every input mode reads known values: differential channel 1 is A0 - B0.
DC_CONFIG = "vcc = 4.75\nvref = 2.47\na0 = 1.5\nb0 = 0.25\na1 = -2\nb1 = 0.5\na2 = nan\n" \
            "a3 = inf\na4 = -inf\np1 = loopback\n"
# The loopback box: output 1 on A0, output 2 on A1, P1 reading P0.
LOOPBACK_CONFIG = "a0 = aout1\na1 = aout2\np1 = loopback\n"
# The README's box with the faults of a worn-out cable: nine lines fail.
WORN_CONFIG = LOOPBACK_CONFIG + "a0 = aout1 gain 0.98 offset 0.01\na1 = aout2 noise 0.2 seed 7\n" \
    "a5 = a0\np1.d2 = p0.d5\np1.d5 = p0.d2\np1.d3 = 1\np0.d4 = dead\n"


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def twenty_descriptors():
    no_core_dumps()
    resource.setrlimit(resource.RLIMIT_NOFILE, (20, 20))


class Server:
    """One zentavo-cli serve on a simulated card of its own, with its log and trace."""

    def __init__(self, arguments=("--listen", "127.0.0.1:0"), config=LOOPBACK_CONFIG,
                 command=None, wait_for_port=True, extra_env=None, preexec=no_core_dumps,
                 log_pipe_size=None):
        self.folder = tempfile.TemporaryDirectory(prefix="zentavo-serve-")
        self.trace_path = os.path.join(self.folder.name, "trace")
        config_path = os.path.join(self.folder.name, "card.conf")
        with open(config_path, "w") as config_file:
            config_file.write(config)
        # A card of its own, so that servers of this test and other tests never hold each
        # other's card.
        env = dict(os.environ, ZENTAVO_SIM_CONFIG=config_path, ZENTAVO_TRACE=self.trace_path,
                   ZENTAVO_SIM_DIR=os.path.join(self.folder.name, "card"))
        env.update(extra_env or {})
        self.log = []
        self.log_changed = threading.Condition()
        # Cleared, the log is read no further: a pager paused, a terminal stopped.
        self.log_flowing = threading.Event()
        self.log_flowing.set()
        # A pipe of the size asked for, or Popen's.
        log_end = subprocess.PIPE
        if log_pipe_size:
            read_end, log_end = os.pipe()
            fcntl.fcntl(log_end, fcntl.F_SETPIPE_SZ, log_pipe_size)
        # VXI-11 off: its own test registers it with an rpcbind of its own, and these must not
        # meet the machine's.
        self.process = subprocess.Popen(command or [CLI, "serve", "--no-vxi11", *arguments],
                                        env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=log_end, text=True,
                                        preexec_fn=preexec)
        if log_pipe_size:
            os.close(log_end)
            self.log_stream = open(read_end, encoding="utf-8", errors="replace")
        else:
            self.log_stream = self.process.stderr
        self.reader = threading.Thread(target=self._read_log, daemon=True)
        self.reader.start()
        self.address = None
        if wait_for_port:
            line = self.wait_for_log(r"listening on ([0-9.]+):(\d+)")
            found = re.search(r"listening on ([0-9.]+):(\d+)", line)
            self.address = (found.group(1), int(found.group(2)))

    def _read_log(self):
        for line in self.log_stream:
            self.log_flowing.wait()
            with self.log_changed:
                self.log.append(line.rstrip("\n"))
                self.log_changed.notify_all()

    def wait_for_log(self, pattern, timeout=20):
        """The first log line matching the pattern; fails after the timeout."""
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

    def serial(self):
        """The serial the server says it gives, from its start line."""
        return re.search(r"\(serial ([^)]*)\) open", self.wait_for_log(r"\(serial ")).group(1)

    def identity(self):
        return f"Zentavo,ZentavoTest,{self.serial()},1.0.4.0"

    def resource_name(self, host=None):
        return f"TCPIP::{host or self.address[0]}::{self.address[1]}::SOCKET"

    def unread_log_bytes(self):
        unread = fcntl.ioctl(self.log_stream.fileno(), termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", unread)[0]

    def log_pipe_size(self):
        return fcntl.fcntl(self.log_stream.fileno(), fcntl.F_GETPIPE_SZ)

    def stop(self, signal_number=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        status = self.process.wait(timeout=20)
        self.log_flowing.set()
        self.reader.join(timeout=5)
        return status

    def calls(self):
        """The trace's calls without their times."""
        with open(self.trace_path) as trace:
            return [line.split(" ", 1)[1].rstrip("\n") for line in trace if " " in line]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log_flowing.set()
        self.reader.join(timeout=5)
        self.log_stream.close()
        self.folder.cleanup()


def instrument(resource_manager, server, host=None, timeout_ms=5000):
    device = resource_manager.open_resource(server.resource_name(host), read_termination="\n",
                                            write_termination="\n", timeout=timeout_ms)
    return device


def raw_socket(server):
    connection = socket.create_connection(server.address, timeout=10)
    return connection


def read_lines(connection, count=1):
    """The next count lines the server sent, as one text; reads no further."""
    data = b""
    while data.count(b"\n") < count:
        chunk = connection.recv(1)
        if not chunk:
            break
        data += chunk
    return data.decode("ascii")


def drain_errors(device):
    errors = []
    while True:
        reply = device.query("SYST:ERR?")
        if reply == '0,"No error"':
            return errors
        errors.append(reply)


class ServeTest(unittest.TestCase):
    def setUp(self):
        self.resource_manager = pyvisa.ResourceManager("@py")
        self.servers = []

    def tearDown(self):
        self.resource_manager.close()
        for server in self.servers:
            server.close()

    def start(self, *arguments, config=LOOPBACK_CONFIG, **keywords):
        if "arguments" not in keywords:
            keywords["arguments"] = arguments or ("--listen", "127.0.0.1:0")
        server = Server(config=config, **keywords)
        self.servers.append(server)
        return server

    def assert_closed_card_last(self, server):
        calls = server.calls()
        self.assertEqual(calls[-1], "DeInitZentavo", calls[-5:])
        self.assertEqual(calls.count("DeInitZentavo"), 1)

    def test_identification_and_every_command(self):
        server = self.start(config=DC_CONFIG)
        device = instrument(self.resource_manager, server)
        self.assertEqual(device.query("*IDN?"), server.identity())
        self.assertEqual(device.query("syst:vers?"), "1999.0")
        self.assertEqual(device.query("SYSTem:CARD:SUPPly?"), "4.75")
        self.assertEqual(device.query("SYST:CARD:REF?"), "2.47")
        # The card starts as the panel starts it.
        self.assertEqual(device.query("SOUR:VOLT? (@1,2);DIG:DATA?"), "0,0;255")
        self.assertEqual(device.query("INP:MODE?;BOX?"), "DIFF;BNC")
        readings = device.query_ascii_values("MEAS:VOLT:DC? (@1:5)")
        self.assertEqual(readings[:2], [1.25, -2.5])
        self.assertEqual(device.query("MEAS:VOLT? (@3,4,5)"), "9.91E+37,9.9E+37,-9.9E+37")
        self.assertEqual(len(device.query_ascii_values("MEAS:VOLT?")), 12)
        device.write("INP:MODE SING")
        self.assertEqual(device.query("MEAS:VOLT? (@1,2,3,4,5)"), "1.5,-2,9.91E+37,9.9E+37,-9.9E+37")
        device.write("INPut:BOX OTHer")
        self.assertEqual(device.query("MEAS:VOLT? (@1,2)"), "1.5,0.25")
        self.assertEqual(device.query("INP:MODE?;BOX?"), "SING;OTH")
        device.write("SOUR:VOLT 2.5,(@1);VOLT -0.1,(@2)")
        self.assertEqual(device.query("SOURce:VOLTage:LEVel:IMMediate:AMPLitude? (@1,2)"), "2.5,-0.1")
        device.write("SOUR:DIG:DATA #HA5")
        self.assertEqual(device.query("SOUR:DIG:DATA?;:SENS:DIG:DATA?"), "165;165")
        device.write("SOUR:DIG:DATA #B1010")
        self.assertEqual(device.query("SENSe:DIGital:DATA:BYTE?"), "10")
        device.write("*ESE 255;*OPC")
        self.assertEqual(device.query("*ESR?"), "1")
        device.write("*SRE 36;FOO")
        self.assertEqual(device.query("*ESE?;*SRE?;*STB?"), "255;36;100")
        device.write("*CLS")
        self.assertEqual(device.query("*STB?;*ESR?;SYST:ERR:COUN?"), "0;0;0")
        self.assertEqual(device.query("*OPC?"), "1")
        device.write("*WAI")
        device.write("SOUR:VOLT 1,(@2)")
        device.write("*RST")
        self.assertEqual(device.query("SOUR:VOLT?;DIG:DATA?;:INP:MODE?"), "0,0;255;DIFF")
        self.assertEqual(drain_errors(device), [])
        device.close()
        calls = server.calls()
        for call in ("putDAVolt 1 2.5 1", "putDAVolt 2 -0.1 1", "SetDigitalPortP0 165",
                     "SetDigitalPortP0 10", "getADV 1 0x00 = 1.25", "GetUDC = 4.75"):
            self.assertIn(call, calls)
        self.assertEqual(server.stop(), -signal.SIGTERM)
        self.assert_closed_card_last(server)

    def test_a_dmm_style_script(self):
        server = self.start()
        device = instrument(self.resource_manager, server)
        # SOURce left out, or its suffix naming the output; the loopback box reads them back.
        device.write("INP:MODE SING;:SOUR1:VOLT 2.5;:VOLT -1,(@2)")
        self.assertEqual(float(device.query("MEAS:VOLT:DC? (@1)")), 2.5)
        self.assertEqual(device.query_ascii_values("MEAS:VOLT:DC? AUTO,DEF,(@2,1)"), [-1, 2.5])
        self.assertEqual(device.query("MEAS:VOLT? 1 V,0.01 V,(@2)"), "-1")
        self.assertEqual(device.query("SOUR2:VOLT?;:VOLT?"), "-1;2.5,-1")
        device.write("DIG:DATA #HA5")
        self.assertEqual(device.query("DIG:DATA?"), "165")
        device.write("MEAS:VOLT:DC? 100,(@1)")
        device.write("MEAS:VOLT:DC?(@1)")
        device.write("SOUR1:VOLT 1,(@2)")
        self.assertEqual(drain_errors(device), [
            '-222,"Data out of range;the inputs read -10 to 10 V, not a range of 100"',
            '-111,"Header separator error;no space between the header and \'(\'"',
            '-221,"Settings conflict;SOURce1 is output 1, the list names output 2"'])
        self.assertIn("putDAVolt 2 -1 1", server.calls())

    def test_a_daq_style_script(self):
        server = self.start()
        device = instrument(self.resource_manager, server)
        device.write("INP:MODE SING;:SOUR:VOLT 1,(@1);VOLT 2,(@2)")
        device.write("CONF:VOLT:DC 10,DEF,(@1,2)")
        self.assertEqual(device.query("CONF?"), '"VOLT 10,0.0048828125"')
        self.assertEqual(device.query_ascii_values("READ?"), [1, 2])
        # FETCh? gives what the last INITiate read, not what the inputs read now.
        device.write("SOUR:VOLT 3,(@1)")
        self.assertEqual(device.query_ascii_values("FETC?"), [1, 2])
        device.write("INIT")
        self.assertEqual(device.query_ascii_values("FETC?"), [3, 2])
        device.write("ROUT:SCAN (@2,1,2)")
        self.assertEqual(device.query("ROUT:SCAN?"), "(@2,1,2)")
        self.assertEqual(device.query_ascii_values("READ?"), [2, 3, 2])
        device.write("*RST")
        self.assertEqual(device.query("ROUT:SCAN?"), "(@)")
        self.assertEqual(drain_errors(device), [])

    def test_a_failed_query_times_out_and_the_queue_says_why(self):
        server = self.start()
        device = instrument(self.resource_manager, server, timeout_ms=300)
        # As the README's example: SCPI sends no reply for a query that failed.
        for query, error in (("FOO?", '-113,"Undefined header;FOO?"'),
                             ("FETC?", '-230,"Data corrupt or stale;no readings since the scan '
                                       'was set: INITiate first"')):
            with self.assertRaises(pyvisa.errors.VisaIOError) as raised:
                device.query(query)
            self.assertEqual(raised.exception.error_code, pyvisa.constants.StatusCode.error_timeout)
            device.timeout = 5000
            self.assertEqual(device.query("SYST:ERR?"), error)
            self.assertEqual(device.query("*OPC?"), "1")
            device.timeout = 300

    def test_self_test_counts_failed_lines_and_logs_the_report(self):
        healthy = self.start()
        device = instrument(self.resource_manager, healthy, timeout_ms=20000)
        device.write("SOUR:VOLT 4,(@1);:SOUR:DIG:DATA 3")
        self.assertEqual(device.query("*TST?"), "0")
        healthy.wait_for_log(r"\*TST\? All \d+ lines passed")
        self.assertEqual(device.query("SOUR:VOLT?;DIG:DATA?"), "0,0;255")
        # Inputs at fixed levels: the outputs' pins follow nothing.
        broken = self.start(config=DC_CONFIG)
        device = instrument(self.resource_manager, broken, timeout_ms=20000)
        failed = int(device.query("*TST?"))
        self.assertGreater(failed, 0)
        broken.wait_for_log(r"\*TST\? Outputs back as the panel starts them")
        self.assertEqual(len([line for line in broken.log if "*TST? FAIL" in line]), failed)

    def test_failed_self_test_says_why(self):
        server = self.start(config=WORN_CONFIG)
        device = instrument(self.resource_manager, server, timeout_ms=20000)
        self.assertEqual(device.query("*TST?"), "9")
        self.assertEqual(device.query("*ESR?"), "8")
        server.wait_for_log(r"\*TST\? Outputs back as the panel starts them")
        logged = [line.split("*TST? FAIL  ", 1)[1] for line in server.log if "*TST? FAIL" in line]
        self.assertEqual(drain_errors(device),
                         ['-330,"Self-test failed;9 of 34 lines failed"'] +
                         [f'-330,"Self-test failed;{line}"' for line in logged])
        self.assertIn("A5 follows output 1 with a gain of 0.980 and an offset of 0.010 V, wired to "
                      "no output: short to A0?", logged)
        report = json.loads(device.query_binary_values("SYST:SELF:REP?", datatype="B",
                                                       container=bytes))
        self.assertFalse(report["passed"])
        self.assertEqual([line["text"] + ": " + line["cause"] for line in report["lines"]
                          if line["verdict"] == "FAIL"], logged)
        self.assertEqual(len(report["lines"]), 34)

    def test_loopback_addresses_by_default(self):
        server = self.start(wait_for_port=False, arguments=())
        line = server.wait_for_log(r"listening on ")
        self.assertIn("listening on 127.0.0.1:5025, [::1]:5025", line)
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            connection = socket.socket(family, socket.SOCK_STREAM)
            connection.settimeout(10)
            connection.connect((host, 5025))
            connection.sendall(b"*idn?\n")
            self.assertEqual(read_lines(connection), server.identity() + "\n")
            connection.close()
        self.assertEqual(server.stop(), -signal.SIGTERM)

    def test_a_setpoint_is_one_value_everywhere(self):
        # The card keeps single precision: 0.1 is 0.1f, whose double is 0.10000000149011612.
        server = self.start()
        device = instrument(self.resource_manager, server)
        device.write("SOUR:VOLT 0.1,(@1);VOLT -0,(@2)")
        self.assertEqual(device.query("SOUR:VOLT?;:MEAS:VOLT? (@1,2)"), "0.1,0;0.1,0")
        with open(os.path.join(server.folder.name, "card", "card0.state")) as state:
            self.assertIn("\naout1 = 0.1\naout2 = 0\n", state.read())
        self.assertEqual(drain_errors(device), [])

    def test_errors_and_the_error_queue(self):
        server = self.start()
        device = instrument(self.resource_manager, server)
        device.write("SOUR:VOLT 10.5,(@1)")
        device.write("SOUR:VOLT NAN,(@2)")
        device.write("MEAS:VOLT? (@13)")
        device.write("MEAS:VOLT? (@0)")
        device.write("SOUR:DIG:DATA 256")
        device.write("FOO:BAR?")
        device.write("MEAS:VOLT? (@1")
        device.write("INP:MODE 1")
        device.write("*IDN? 3")
        device.write("SOUR:VOLT 1")
        device.write("MEAS2:VOLT?")
        self.assertEqual(device.query("SYST:ERR:COUN?"), "11")
        codes = [int(error.split(",")[0]) for error in drain_errors(device)]
        self.assertEqual(codes, [-222, -222, -222, -222, -222, -113, -102, -104, -108, -109, -114])
        self.assertEqual(device.query("SYST:ERR:COUN?"), "0")
        # Nothing refused reached the card.
        self.assertEqual(device.query("SOUR:VOLT?;DIG:DATA?"), "0,0;255")
        self.assertNotIn("putDAVolt 1 10.5 1", server.calls())
        server.wait_for_log(r'-113,"Undefined header;FOO:BAR\?"')

    def test_eight_clients_at_once_nothing_lost_or_crossed(self):
        server = self.start(config=DC_CONFIG)
        modes = [("DIFF", "BNC", [1.25, -2.5]), ("SING", "BNC", [1.5, -2]),
                 ("SING", "OTH", [1.5, 0.25])]
        rounds = 60
        barrier = threading.Barrier(8)
        failures = []
        answered = [0] * 8

        def client(index):
            try:
                device = instrument(self.resource_manager_for_thread(), server)
                mode, box, expected = modes[index % len(modes)]
                device.write(f"INP:MODE {mode};BOX {box}")
                barrier.wait(timeout=30)
                for round_number in range(rounds):
                    device.write(f"CLIENT{index}X{round_number}")
                    if device.query("SYST:ERR?") != f'-113,"Undefined header;CLIENT{index}X{round_number}"':
                        failures.append(f"client {index} round {round_number}: another's error")
                    if device.query_ascii_values("MEAS:VOLT? (@1,2)") != expected:
                        failures.append(f"client {index} round {round_number}: another's mode")
                    answered[index] += 1
                if device.query("SYST:ERR:COUN?") != "0":
                    failures.append(f"client {index}: errors left over")
                device.close()
            except Exception as error:  # noqa: BLE001 - every failure of a thread is reported
                failures.append(f"client {index}: {error!r}")

        threads = [threading.Thread(target=client, args=(index,)) for index in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=120)
        self.assertEqual(failures, [])
        self.assertEqual(answered, [rounds] * 8)
        self.assertEqual(len([line for line in server.log if "connected (" in line]), 8)

    def resource_manager_for_thread(self):
        # One resource manager per thread: PyVISA's are not made to be shared across threads.
        manager = pyvisa.ResourceManager("@py")
        self.addCleanup(manager.close)
        return manager

    def test_a_line_too_long_is_thrown_away_without_holding_it(self):
        server = self.start()
        flood = raw_socket(server)
        device = instrument(self.resource_manager, server)
        rss_before = resident_kib(server.process.pid)
        block = b"A" * (1 << 20)
        for _ in range(32):
            flood.sendall(block)
        # The server still answers others at once while it throws the line away.
        self.assertEqual(device.query("*OPC?"), "1")
        flood.sendall(b"\n*IDN?\nSYST:ERR?\n")
        self.assertEqual(read_lines(flood, 2),
                         server.identity() + '\n'
                         '-223,"Too much data;a line longer than 65536 bytes, thrown away"\n')
        self.assertLess(resident_kib(server.process.pid) - rss_before, 8 * 1024)
        # Its error stands in the queue where the line stood, between its neighbours' errors.
        flood.sendall(b"BEFORE\n" + b"B" * 70000 + b"\nAFTER\nSYST:ERR?;ERR?;ERR?\n")
        self.assertEqual(read_lines(flood),
                         '-113,"Undefined header;BEFORE";'
                         '-223,"Too much data;a line longer than 65536 bytes, thrown away";'
                         '-113,"Undefined header;AFTER"\n')
        # Exactly 64 KiB is still a line.
        flood.sendall(b"*OPC?" + b" " * (65536 - 5) + b"\n")
        self.assertEqual(read_lines(flood), "1\n")
        flood.close()

    def test_bytes_that_are_not_printable_ascii(self):
        server = self.start()
        connection = raw_socket(server)
        connection.sendall("SOUR:VOLT 5,(@1)\u00e9\n".encode("utf-8") + b"*IDN\x00?\n" +
                           b"\xff\xfe\x01;;\n" + b"SYST:ERR?;ERR?;ERR?;ERR?\n")
        reply = read_lines(connection)
        self.assertEqual(reply.count("-101,"), 3, reply)
        self.assertTrue(reply.endswith(';0,"No error"\n'), reply)
        self.assertNotIn("putDAVolt 1 5 1", server.calls())
        # Random bytes of every value: the server lives on and keeps answering.
        noise = bytes((index * 7919 + 13) % 256 for index in range(200000))
        connection.sendall(noise + b"\n*OPC?\n")
        connection.settimeout(10)
        received = b""
        while not received.endswith(b"1\n"):
            chunk = connection.recv(65536)
            self.assertTrue(chunk, "the server closed the connection")
            received += chunk
        self.assertIsNone(server.process.poll())

    def test_a_client_that_never_reads_is_disconnected(self):
        server = self.start()
        greedy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        greedy.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        greedy.connect(server.address)
        greedy.settimeout(30)
        device = instrument(self.resource_manager, server, timeout_ms=3000)
        query = b"MEAS:VOLT?\n" * 1000
        try:
            for _ in range(2000):
                greedy.sendall(query)
                self.assertEqual(device.query("*OPC?"), "1")
        except (ConnectionResetError, BrokenPipeError, socket.timeout):
            pass
        server.wait_for_log(r"bytes of replies unread")
        self.assertEqual(device.query("*IDN?"), server.identity())
        greedy.close()

    def test_keepalive_finds_half_open_connections(self):
        server = self.start()
        connection = raw_socket(server)
        connection.sendall(b"*OPC?\n")
        self.assertEqual(read_lines(connection), "1\n")
        # The server's end of the connection: keepalive probes after 60 s of silence.
        sockets = subprocess.run(["ss", "-tno", "state", "established",
                                  f"( sport = :{server.address[1]} )"],
                                 capture_output=True, text=True, check=True).stdout
        self.assertRegex(sockets, r"timer:\(keepalive,")
        connection.close()

    def test_stop_signals_close_the_card(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=signal_number.name):
                server = self.start()
                device = instrument(self.resource_manager, server)
                device.write("SOUR:VOLT 3,(@1)")
                self.assertEqual(device.query("*OPC?"), "1")
                self.assertEqual(server.stop(signal_number), -signal_number)
                self.assert_closed_card_last(server)
                server.wait_for_log(f"stopped by {signal_number.name}; card closed")
                device.close()

    def test_read_only_changes_nothing_and_reports_what_the_card_holds(self):
        # A bench left running: the outputs as the last program set them.
        bench = self.start()
        device = instrument(self.resource_manager, bench)
        device.write("SOUR:VOLT 7,(@1);VOLT -3,(@2);:SOUR:DIG:DATA 15")
        self.assertEqual(device.query("*OPC?"), "1")
        device.close()
        self.assertEqual(bench.stop(), -signal.SIGTERM)

        server = self.start("--listen", "127.0.0.1:0", "--read-only",
                            extra_env={"ZENTAVO_SIM_DIR": os.path.join(bench.folder.name, "card")})
        server.wait_for_log(r"outputs left as they are: 7 V and -3 V, P0 at 15; listening on ")
        device = instrument(self.resource_manager, server)
        device.write("SOUR:VOLT 3,(@1)")
        device.write("SOUR:DIG:DATA 0")
        device.write("*RST")
        errors = drain_errors(device)
        self.assertEqual(errors, ['-203,"Command protected;the server is read-only"'] * 3)
        self.assertEqual(device.query("MEAS:VOLT? (@1,2);:SOUR:VOLT?;:SOUR:DIG:DATA?;:DIG:DATA?"),
                         "7,-3;7,-3;15;15")
        device.write("INP:MODE SING")
        self.assertEqual(device.query("INP:MODE?"), "SING")
        outputs = [call for call in server.calls()
                   if call.startswith(("putDAVolt", "SetDigitalPortP0"))]
        self.assertEqual(outputs, [])

    def test_a_stop_ends_a_long_line_after_the_reading_under_way(self):
        # The longest line the server reads takes 240 readings: 12 s at 50 ms a reading.
        server = self.start(config=LOOPBACK_CONFIG + "latency_us = 50000\n")
        connection = raw_socket(server)
        connection.sendall(b"MEAS:VOLT? (@" + b",".join([b"1:12"] * 20) + b")\n")
        deadline = time.monotonic() + 20
        while not any(call.startswith("getADV") for call in server.calls()):
            self.assertLess(time.monotonic(), deadline, "no reading began")
            time.sleep(0.02)
        self.assertEqual(server.stop(signal.SIGTERM), -signal.SIGTERM)
        readings = [call for call in server.calls() if call.startswith("getADV")]
        self.assertLess(len(readings), 240, "the stop waited for the whole line")
        self.assert_closed_card_last(server)
        server.wait_for_log("stopped by SIGTERM; card closed")
        connection.close()

    def test_allow_accepts_only_its_networks(self):
        refusing = self.start("--listen", "127.0.0.1:0", "--allow", "10.0.0.0/8",
                              "--allow", "::1")
        connection = raw_socket(refusing)
        connection.settimeout(10)
        self.assertEqual(connection.recv(100), b"")
        refusing.wait_for_log(r"127\.0\.0\.1:\d+ refused: not in --allow")
        accepting = self.start("--listen", "127.0.0.1:0", "--allow", "10.0.0.0/8",
                               "--allow", "127.0.0.0/8")
        device = instrument(self.resource_manager, accepting)
        self.assertEqual(device.query("*OPC?"), "1")

    def test_listen_on_any_address_takes_ipv4_clients_as_ipv4(self):
        # [::] is every address of the machine: an IPv4 client comes in through the IPv6 socket
        # as ::ffff:127.0.0.1, and is let in and logged as the IPv4 client it is.
        server = self.start("--listen", "[::]:0", "--allow", "127.0.0.1", wait_for_port=False)
        line = server.wait_for_log(r"listening on \[::\]:\d+ \(IPv4 and IPv6\)")
        server.address = ("127.0.0.1", int(re.search(r"\]:(\d+)", line).group(1)))
        device = instrument(self.resource_manager, server)
        self.assertEqual(device.query("*OPC?"), "1")
        server.wait_for_log(r"127\.0\.0\.1:\d+ connected")
        refused = socket.create_connection(("::1", server.address[1]), timeout=10)
        self.assertEqual(refused.recv(100), b"")
        refused.close()
        server.wait_for_log(r"\[::1\]:\d+ refused: not in --allow")

    def test_listen_on_both_any_addresses_of_one_port(self):
        # Given beside 0.0.0.0 on its port, [::] leaves IPv4 to it, so both can listen.
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        server = self.start("--listen", f"0.0.0.0:{port}", "--listen", f"[::]:{port}")
        server.wait_for_log(rf"listening on 0\.0\.0\.0:{port}, \[::\]:{port}$")
        for host in ("127.0.0.1", "::1"):
            with socket.create_connection((host, port), timeout=10) as connection:
                connection.sendall(b"*OPC?\n")
                self.assertEqual(read_lines(connection), "1\n", host)

    def test_max_clients(self):
        server = self.start("--listen", "127.0.0.1:0", "--max-clients", "2")
        first = instrument(self.resource_manager, server)
        second = instrument(self.resource_manager, server)
        self.assertEqual(first.query("*OPC?") + second.query("*OPC?"), "11")
        third = raw_socket(server)
        self.assertEqual(third.recv(100), b"")
        third.close()
        server.wait_for_log(r"refused: already 2 clients \(--max-clients\)")
        second.close()
        server.wait_for_log(r"disconnected")
        fourth = instrument(self.resource_manager, server)
        self.assertEqual(fourth.query("*OPC?"), "1")

    def test_out_of_descriptors(self):
        server = self.start("--listen", "127.0.0.1:0", "--max-clients", "30",
                            preexec=twenty_descriptors)
        server.wait_for_log(r"descriptor limit \(ulimit -n\) of 20 is too low for "
                            r"--max-clients 30")
        clients = [raw_socket(server) for _ in range(30)]
        for client in clients:
            client.sendall(b"*IDN?\n")
        self.assertEqual(read_lines(clients[0]), server.identity() + "\n")
        server.wait_for_log(r"accept failed: Too many open files")
        # The loop goes round many times while connections wait: each would accept again.
        for _ in range(20):
            clients[0].sendall(b"*OPC?\n")
            self.assertEqual(read_lines(clients[0]), "1\n")
        for client in clients[:-1]:
            client.close()
        self.assertEqual(read_lines(clients[-1]), server.identity() + "\n")
        self.assertEqual(len([line for line in server.log if "accept failed" in line]), 1)
        clients[-1].close()

    def test_idle_timeout_frees_the_slot(self):
        server = self.start("--listen", "127.0.0.1:0", "--max-clients", "1",
                            "--idle-timeout", "1")
        silent = raw_socket(server)
        server.wait_for_log(r"connected \(1 of 1 clients\)")
        server.wait_for_log(r"disconnected: idle for 1 s \(--idle-timeout\)")
        self.assertEqual(silent.recv(100), b"")
        device = instrument(self.resource_manager, server)
        self.assertEqual(device.query("*OPC?"), "1")
        device.close()

    def test_start_failures(self):
        missing = self.start(config="device = missing\n", wait_for_port=False)
        self.assertEqual(missing.process.wait(timeout=20), 3)
        missing.wait_for_log("card 0 was not found")
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        taken = self.start("--listen", f"127.0.0.1:{busy.getsockname()[1]}", wait_for_port=False)
        self.assertEqual(taken.process.wait(timeout=20), 5)
        taken.wait_for_log("cannot listen on 127.0.0.1")
        self.assertFalse(os.path.exists(taken.trace_path))
        busy.close()
        usage = self.start("--listen", "localhost:5025", wait_for_port=False)
        self.assertEqual(usage.process.wait(timeout=20), 2)

    def test_card_held_by_another_server(self):
        holder = self.start()
        card_folder = os.path.join(holder.folder.name, "card")
        second = self.start(wait_for_port=False, extra_env={"ZENTAVO_SIM_DIR": card_folder})
        self.assertEqual(second.process.wait(timeout=20), 3)
        second.wait_for_log(rf"in use by process {holder.process.pid} ")
        # The holder goes on serving its card.
        device = instrument(self.resource_manager, holder)
        self.assertEqual(device.query("*IDN?"), holder.identity())
        device.close()

    def test_four_benches_from_one_script(self):
        benches = []
        for number in range(2, 6):
            server = self.start("--listen", f"127.0.0.{number}:0",
                                config=LOOPBACK_CONFIG + f"vcc = {number}\n")
            benches.append(server)
        devices = [instrument(self.resource_manager, server) for server in benches]
        for number, device in enumerate(devices, start=2):
            self.assertEqual(device.query("SYST:CARD:SUPP?"), str(number))
        results = {}

        def drive(index, device):
            volts = index + 0.5
            device.write(f"SOUR:VOLT {volts},(@1);VOLT {-volts},(@2)")
            device.write(f"SOUR:DIG:DATA {index + 1}")
            device.write("INP:MODE SING")
            results[index] = (device.query_ascii_values("MEAS:VOLT? (@1,2)"),
                              device.query("SENS:DIG:DATA?"))

        threads = [threading.Thread(target=drive, args=(index, device))
                   for index, device in enumerate(devices)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        for index in range(4):
            self.assertEqual(results[index], ([index + 0.5, -(index + 0.5)], str(index + 1)))
        for server in benches:
            self.assertEqual(server.stop(), -signal.SIGTERM)
            self.assert_closed_card_last(server)

    def test_serials_tell_cards_apart_and_stay(self):
        first = self.start()
        card_folder = os.path.join(first.folder.name, "card")
        shared = {"ZENTAVO_SIM_DIR": card_folder}
        second = self.start("--listen", "127.0.0.1:0", "--card", "1", extra_env=shared)
        serials = {}
        for name, server in (("card 0", first), ("card 1", second)):
            device = instrument(self.resource_manager, server)
            identity = device.query("*IDN?")
            device.close()
            self.assertEqual(identity, server.identity())
            serials[name] = identity.split(",")[2]
            self.assertRegex(serials[name], r"^[A-Za-z0-9._-]+$")
        self.assertNotEqual(serials["card 0"], serials["card 1"], "two cards of one machine")
        self.assertEqual(first.stop(), -signal.SIGTERM)
        again = self.start(extra_env=shared)
        self.assertEqual(again.serial(), serials["card 0"], "the same card after a restart")
        chosen = self.start("--listen", "127.0.0.1:0", "--card", "2", "--serial", "BENCH-7.b",
                            extra_env=shared)
        device = instrument(self.resource_manager, chosen)
        self.assertEqual(device.query("*IDN?"), "Zentavo,ZentavoTest,BENCH-7.b,1.0.4.0")
        device.close()
        for wrong in ("", "a,b", "bench 7", "x" * 65, "caf\u00e9"):
            refused = self.start("--serial", wrong, wait_for_port=False)
            self.assertEqual(refused.process.wait(timeout=20), 2, wrong)
            refused.wait_for_log(r"--serial must be")
            self.assertFalse(os.path.exists(refused.trace_path), "refused before the card")

    def test_socket_activation(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        server = self.start(command=["systemd-socket-activate", "-l", f"127.0.0.1:{port}",
                                     "-E", "ZENTAVO_SIM_CONFIG", "-E", "ZENTAVO_TRACE",
                                     "-E", "ZENTAVO_SIM_DIR",
                                     CLI, "serve", "--no-vxi11"], wait_for_port=False)
        server.wait_for_log(r"Listening on 127\.0\.0\.1:" + str(port))
        server.address = ("127.0.0.1", port)
        device = instrument(self.resource_manager, server)
        self.assertEqual(device.query("*IDN?"), server.identity())
        server.wait_for_log(r"listening on 127\.0\.0\.1:" + str(port))
        # Only the socket it was given: not the default loopback addresses, and nothing past it
        # (its own wake pipe comes next).
        self.assertFalse([line for line in server.log if ":5025" in line and str(port) != "5025"])
        self.assertFalse([line for line in server.log if "from systemd" in line])
        device.close()
        self.assertEqual(server.stop(), -signal.SIGTERM)
        self.assert_closed_card_last(server)

    def test_listen_fds_beyond_what_a_process_can_have(self):
        last = resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 1
        beyond = ("zentavo-cli: serve: LISTEN_FDS from systemd is {}, more descriptors than this "
                  f"process may have open; only 3 to {last} looked at")
        # Descriptors 3 and up are not sockets here (the server's wake pipe, then none).
        ignored = (f"zentavo-cli: serve: descriptors 3 to {last} from systemd are not listening "
                   "stream sockets; ignored")
        # 2147483647: three more overflow an int.
        for count, expected in (("2147483645", [beyond.format(2147483645), ignored]),
                                ("2147483647", [beyond.format(2147483647), ignored]),
                                (str(last - 2), [ignored])):
            with self.subTest(count=count):
                # exec keeps the shell's process id, so LISTEN_PID names the server.
                server = self.start(command=[
                    "/bin/sh", "-c",
                    f'LISTEN_PID=$$ LISTEN_FDS={count} exec "$0" serve --no-vxi11 --listen 127.0.0.1:0',
                    CLI])
                device = instrument(self.resource_manager, server)
                self.assertEqual(device.query("*IDN?"), server.identity())
                device.close()
                self.assertEqual(server.stop(), -signal.SIGTERM)
                self.assertEqual([line for line in server.log if "from systemd" in line],
                                 expected)
    def test_a_log_nobody_reads_holds_no_client_up(self):
        server = self.start(log_pipe_size=4096)
        clients = self.fill_the_log(server)
        # Far more than the server queues for its log: each is still answered at once.
        for number in range(clients, clients + 150):
            bad_client(server, number)
        server.log_flowing.set()
        note = server.wait_for_log(r"serve: (\d+) lines of this log dropped")
        self.assertGreater(int(re.search(r"(\d+) lines", note).group(1)), 0)
        # And once it flows, the log goes on.
        bad_client(server, 999999)
        server.wait_for_log(r'-113,"Undefined header;BAD999999X0"')

    def test_a_stop_signal_ends_it_while_its_log_is_stuck(self):
        server = self.start(log_pipe_size=4096)
        self.fill_the_log(server)
        # Lines not waited for: whatever writes the log is soon stuck in a write.
        talker = raw_socket(server)
        talker.sendall(b"".join(b"BAD%d\n" % number for number in range(12)))
        deadline = time.monotonic() + 20
        while not any("pipe_write" in wchan for wchan in thread_waits(server.process.pid)):
            self.assertLess(time.monotonic(), deadline, "nothing of the server waits for its log")
            time.sleep(0.01)
        self.assertEqual(server.stop(), -signal.SIGTERM)
        self.assert_closed_card_last(server)
        talker.close()

    def fill_the_log(self, server):
        """Stops reading the server's log and makes it log until its pipe is full, from where on
        every line it wrote would wait; the number of clients this took."""
        server.log_flowing.clear()
        clients = 0
        # A blocking write of a line waits once less than the line is free.
        while server.unread_log_bytes() < server.log_pipe_size() - 512:
            self.assertLess(clients, 1000, "the log's pipe never filled")
            bad_client(server, clients)
            clients += 1
        return clients

    def test_one_client_repeating_itself_costs_the_log_a_few_lines(self):
        server = self.start("--listen", "127.0.0.1:0", "--allow", "127.0.0.2")
        talker = socket.socket()
        talker.bind(("127.0.0.2", 0))
        talker.settimeout(10)
        talker.connect(server.address)
        talker.sendall(b"".join(b"BAD%d\n" % number for number in range(2000)) + b"*OPC?\n")
        self.assertEqual(read_lines(talker), "1\n")
        for _ in range(1500):
            knocker = raw_socket(server)
            self.assertEqual(knocker.recv(100), b"")
            knocker.close()
        talker.sendall(b"*IDN?\n")
        self.assertEqual(read_lines(talker), server.identity() + "\n")
        peer = f"127.0.0.2:{talker.getsockname()[1]}"
        talker.close()
        # Whatever was held back is said by the end.
        self.assertEqual(server.stop(), -signal.SIGTERM)
        for source, pattern, sent in (
                (peer, re.escape(peer) + r' -113,"Undefined header;BAD\d+"$', 2000),
                ("127.0.0.1", r"127\.0\.0\.1:\d+ refused: not in --allow$", 1500)):
            logged = [line for line in server.log if re.search(pattern, line)]
            held_back = [int(found.group(1)) for found in
                         (re.search(rf"serve: {re.escape(source)} (\d+) more lines? not logged",
                                    line) for line in server.log) if found]
            self.assertTrue(held_back, source)
            self.assertLess(len(logged), sent // 10, source)
            self.assertEqual(len(logged) + sum(held_back), sent, source)

    def test_a_huge_bad_header_is_logged_short(self):
        server = self.start()
        connection = raw_socket(server)
        connection.sendall(b"FOO" + b"A" * 65000 + b"\n*OPC?\n")
        self.assertEqual(read_lines(connection), "1\n")
        line = server.wait_for_log(r'-113,"Undefined header;FOOA')
        self.assertRegex(line, r'-113,"Undefined header;FOOA{50,}…"$')
        self.assertLess(len(line), 160, line)


def bad_client(server, number):
    """A client that sends a dozen undefined headers and waits for its *OPC? before it goes."""
    connection = raw_socket(server)
    connection.sendall("".join(f"BAD{number}X{line}\n" for line in range(12)).encode() +
                       b"*OPC?\n")
    reply = read_lines(connection)
    connection.close()
    if reply != "1\n":
        raise AssertionError(f"client {number} was answered {reply!r}")


def thread_waits(pid):
    """Where in the kernel each thread of the process waits (pipe_write, do_poll, ...)."""
    waits = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as wchan:
                waits.append(wchan.read())
        except FileNotFoundError:
            pass
    return waits


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
