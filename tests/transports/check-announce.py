#!/usr/bin/python3
"""zentavo-cli serve announced through avahi-daemon, seen as a test engineer sees it: with
avahi-browse and lxi discover. Runs inside in-private-network.sh (its own network, /run, D-Bus
system bus and avahi-daemon), so nothing is announced to a real network."""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None  # set from the command line
LAN = "192.0.2.1"


def browse():
    """avahi-browse's resolved entries of every type, (type, instance, address, port, txt) each:
    one browse for all, since each waits about a second for the network's answers."""
    result = subprocess.run(["avahi-browse", "--all", "--resolve", "--terminate", "--parsable",
                             "--no-db-lookup"], capture_output=True, text=True, timeout=30)
    entries = []
    for line in result.stdout.splitlines():
        fields = line.split(";")
        if fields[0] == "=" and len(fields) >= 10:
            instance = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])
            txt = dict(item.strip('"').split("=", 1) for item in re.findall(r'"[^"]*"', fields[9]))
            entries.append((fields[4], instance, fields[7], int(fields[8]), txt))
    return entries


def wait_for(what, condition, timeout=20):
    """condition()'s first true value; fails after the timeout. Browsing asks the daemon anew
    each time, so this waits for the daemon's state, not for a time."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"never: {what}")
        time.sleep(0.2)


class Server:
    def __init__(self, *arguments, card_folder):
        self.log_file = tempfile.TemporaryFile(mode="w+")
        env = dict(os.environ, ZENTAVO_SIM_DIR=card_folder)
        self.process = subprocess.Popen([CLI, "serve", *arguments], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.log_file)

    def log(self):
        self.log_file.seek(0)
        return self.log_file.read()

    def wait_for_log(self, pattern):
        return wait_for(f"{pattern!r} in the log", lambda: re.search(pattern, self.log()))

    def scpi_port(self, host=LAN):
        return int(self.wait_for_log(rf"listening on .*{re.escape(host)}:(\d+)").group(1))

    def identity(self):
        with socket.create_connection((LAN, self.scpi_port()), timeout=10) as connection:
            connection.sendall(b"*IDN?\n")
            reply = b""
            while not reply.endswith(b"\n"):
                reply += connection.recv(256)
        return reply.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=20)
        self.log_file.close()


class AnnounceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="zentavo-announce-")
        self.card_folder = os.path.join(self.folder.name, "cards")
        self.servers = []
        self.bus = None

    def tearDown(self):
        for server in self.servers:
            server.close()
        self.stop_daemons()
        self.folder.cleanup()

    def start_daemons(self):
        self.bus = subprocess.Popen(["dbus-daemon", "--system", "--nofork", "--print-pid"],
                                    stdout=subprocess.PIPE, text=True)
        # It prints its process id once the bus listens.
        self.bus.stdout.readline()
        subprocess.run(["avahi-daemon", "--daemonize", "--no-chroot", "--no-rlimits"], check=True,
                       timeout=30)

    def stop_daemons(self):
        subprocess.run(["avahi-daemon", "--kill"], capture_output=True, timeout=30)
        wait_for("avahi-daemon gone", lambda: subprocess.run(
            ["avahi-daemon", "--check"], capture_output=True, timeout=30).returncode != 0)
        if self.bus is not None:
            self.bus.terminate()
            self.bus.wait(timeout=20)
            self.bus.stdout.close()
            self.bus = None
            # The bus leaves them behind, and the next one refuses to start beside them.
            for leftover in ("/run/dbus/pid", "/run/dbus/system_bus_socket"):
                if os.path.exists(leftover):
                    os.remove(leftover)

    def start(self, *arguments):
        server = Server(*arguments, card_folder=self.card_folder)
        self.servers.append(server)
        return server

    def zentavo_entries(self, service_type, entries=None):
        """(instance, address, port, txt) of each of our services of that type."""
        return [entry[1:] for entry in (browse() if entries is None else entries)
                if entry[0] == service_type and entry[1].startswith("Zentavo")]

    def test_announces_what_listens_on_the_lan_with_its_keys(self):
        self.start_daemons()
        server = self.start("--listen", f"{LAN}:0", "--listen", "127.0.0.1:0", "--http-port", "0")
        server.wait_for_log(r"announced as ")
        scpi_port = server.scpi_port()
        page_port = int(server.wait_for_log(rf"http://{re.escape(LAN)}:(\d+)/").group(1))
        vxi11_port = int(server.wait_for_log(rf"VXI-11 on {re.escape(LAN)}:(\d+)").group(1))
        fields = server.identity().split(",")
        instance = "Zentavo card 0 on zentavo-bench"
        keys = {"txtvers": "1", "Manufacturer": fields[0], "Model": fields[1],
                "SerialNumber": fields[2], "FirmwareVersion": fields[3]}
        services = (("_scpi-raw._tcp", scpi_port), ("_lxi._tcp", page_port),
                    ("_http._tcp", page_port), ("_vxi-11._tcp", vxi11_port))
        entries = wait_for("every service", lambda: (
            lambda seen: all(self.zentavo_entries(kind, seen) for kind, _ in services) and seen)(
                browse()))
        for service_type, port in services:
            found = self.zentavo_entries(service_type, entries)
            # Only the LAN listener: the loopback one is not reachable from the network.
            self.assertEqual([entry[:3] for entry in found], [(instance, LAN, port)],
                             service_type)
            self.assertEqual(found[0][3], keys, service_type)

        found = subprocess.run(["lxi", "discover", "--mdns", "--timeout", "1"],
                               capture_output=True, text=True, timeout=60).stdout
        self.assertIn(f'Found "{instance}" on address {LAN}', found)
        self.assertRegex(found, rf"scpi-raw service on port {scpi_port}\b")

    def test_withdrawn_on_every_way_out(self):
        self.start_daemons()
        # A stop signal ends it by its own way out, SIGKILL by none: avahi-daemon then sees
        # its D-Bus connection end.
        for way_out in (signal.SIGTERM, signal.SIGKILL):
            server = self.start("--listen", f"{LAN}:0")
            server.wait_for_log(r"announced as ")
            wait_for("announced", lambda: self.zentavo_entries("_scpi-raw._tcp"))
            server.process.send_signal(way_out)
            self.assertEqual(server.process.wait(timeout=20), -way_out)
            wait_for(f"withdrawn after {way_out.name}",
                     lambda: not self.zentavo_entries("_scpi-raw._tcp"))

    def test_silent_on_loopback_and_when_asked(self):
        self.start_daemons()
        loopback = self.start("--listen", "127.0.0.1:0")
        silent = self.start("--listen", f"{LAN}:0", "--card", "1", "--no-announce")
        # A third server, announced after both had started: once it is seen, theirs would be.
        witness = self.start("--listen", f"{LAN}:0", "--card", "2")
        witness.wait_for_log(r"announced as ")
        names = [entry[0] for entry in
                 wait_for("the witness", lambda: self.zentavo_entries("_scpi-raw._tcp"))]
        self.assertEqual(names, ["Zentavo card 2 on zentavo-bench"])
        for server in (loopback, silent):
            self.assertNotIn("announce", server.log())

    def test_two_cards_get_two_names_and_serials(self):
        self.start_daemons()
        for card in ("0", "1"):
            self.start("--listen", f"{LAN}:0", "--card", card)
        entries = wait_for("two cards", lambda: len(self.zentavo_entries("_scpi-raw._tcp")) == 2
                           and self.zentavo_entries("_scpi-raw._tcp"))
        self.assertEqual(sorted(entry[0] for entry in entries),
                         ["Zentavo card 0 on zentavo-bench", "Zentavo card 1 on zentavo-bench"])
        serials = {entry[3]["SerialNumber"] for entry in entries}
        self.assertEqual(len(serials), 2, serials)
        for server, entry in zip(self.servers, sorted(entries)):
            self.assertEqual(server.identity().split(",")[2], entry[3]["SerialNumber"])

    def test_without_avahi_daemon_one_line_and_on(self):
        server = self.start("--listen", f"{LAN}:0")
        line = server.wait_for_log(r"not announced on the network: no avahi-daemon .*")
        self.assertTrue(server.identity().startswith("Zentavo,ZentavoTest,"))
        self.assertEqual(server.log().count("announce"), 1, line.group(0))
        server.process.send_signal(signal.SIGTERM)
        self.assertEqual(server.process.wait(timeout=20), -signal.SIGTERM)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
