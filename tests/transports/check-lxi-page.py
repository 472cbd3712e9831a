#!/usr/bin/python3
"""zentavo-cli serve's LXI identification page: fetched with curl as a browser and lxi-tools
fetch it, checked against *IDN?, and abused while a SCPI client keeps working."""
import importlib.util
import os
import re
import resource
import signal
import socket
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import pyvisa

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_serve", os.path.join(HERE, "check-serve.py"))
check_serve = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_serve)

LXI = "{http://www.lxistandard.org/InstrumentIdentification/1.0}"


def curl(url, *options):
    """Status code, content type and body of one request."""
    result = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "10",
                             "--output", "-", "--write-out", "\n%{http_code} %{content_type}",
                             *options, url], capture_output=True, text=True, timeout=30)
    body, _, last = result.stdout.rpartition("\n")
    code, _, content_type = last.partition(" ")
    return int(code or 0), content_type, body


class PageTest(unittest.TestCase):
    def setUp(self):
        self.resource_manager = pyvisa.ResourceManager("@py")
        self.servers = []

    def tearDown(self):
        self.resource_manager.close()
        for server in self.servers:
            server.close()

    def start(self, *arguments):
        server = check_serve.Server(arguments=("--listen", "127.0.0.1:0", "--http-port", "0",
                                               *arguments))
        self.servers.append(server)
        line = server.wait_for_log(r"identification page on ")
        server.page = re.search(r"identification page on (http://\S+/)", line).group(1)
        return server

    def instrument(self, server):
        return check_serve.instrument(self.resource_manager, server)

    def test_identification_xml_is_idn_element_by_element(self):
        server = self.start("--serial", "BENCH-7")
        identity = self.instrument(server).query("*IDN?").split(",")
        code, content_type, body = curl(server.page + "lxi/identification")
        self.assertEqual(code, 200)
        self.assertTrue(content_type.startswith("text/xml"), content_type)
        root = ElementTree.fromstring(body)
        self.assertEqual(root.tag, LXI + "LXIDevice")
        for name, expected in zip(("Manufacturer", "Model", "SerialNumber", "FirmwareRevision"),
                                  identity):
            self.assertEqual([element.text for element in root.iter(LXI + name)], [expected], name)
        addresses = [element.text for element in root.iter(LXI + "InstrumentAddressString")]
        self.assertEqual(addresses, [server.resource_name()])

    def test_welcome_page_shows_what_the_server_holds(self):
        server = self.start()
        device = self.instrument(server)
        device.write("SOUR:VOLT 1.25,(@1);:SOUR:DIG:DATA 17")
        self.assertEqual(device.query("*OPC?"), "1")
        code, content_type, body = curl(server.page)
        self.assertEqual(code, 200)
        self.assertTrue(content_type.startswith("text/html"), content_type)
        for shown in (server.serial(), "1.25 V", "<td>17</td>", server.resource_name()):
            self.assertIn(shown, body)

    def test_anything_else_is_404_or_405(self):
        server = self.start()
        for path, options, expected in (
                ("nothing", (), 404),
                ("lxi/identification/", (), 404),
                ("lxi", (), 404),
                ("", ("--request", "POST", "--data", "x=1"), 405),
                ("lxi/identification", ("--request", "DELETE"), 405),
                ("lxi/identification", ("--request", "PUT", "--data", "x"), 405)):
            code, _, _ = curl(server.page + path, *options)
            self.assertEqual(code, expected, (path, options))
        code, _, body = curl(server.page, "--head")
        self.assertEqual(code, 200, "HEAD of a page is its GET without the body")

    def test_a_client_outside_allow_is_refused(self):
        server = self.start("--allow", "192.0.2.0/24")
        code, _, _ = curl(server.page)
        self.assertEqual(code, 0, "no answer at all")
        server.wait_for_log(r"HTTP 127\.0\.0\.1:\d+ refused: not in --allow")

    def test_abusive_requests_stop_neither_scpi_nor_the_page(self):
        server = self.start()
        host, port = re.search(r"http://([0-9.]+):(\d+)/", server.page).groups()
        device = self.instrument(server)
        self.assertEqual(device.query("*OPC?"), "1")
        rss_before = check_serve.resident_kib(server.process.pid)

        # A header of 1 MiB: refused once it outgrows a connection's memory, never held whole.
        huge = socket.create_connection((host, int(port)), timeout=10)
        try:
            huge.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.assertEqual(device.query("*OPC?"), "1")

        # A request that never ends, and 1000 connections that send nothing.
        slow = socket.create_connection((host, int(port)), timeout=10)
        slow.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        # Connected without waiting: past the page's connection limit they wait in the
        # kernel's queue, which must not hold the test either.
        idle = []
        for _ in range(1000):
            connection = socket.socket()
            connection.setblocking(False)
            connection.connect_ex((host, int(port)))
            idle.append(connection)
        self.assertEqual(device.query("*OPC?"), "1", "SCPI goes on meanwhile")
        self.assertEqual(device.query("*IDN?"), server.identity())
        for connection in idle:
            connection.close()
        code, _, _ = curl(server.page + "lxi/identification")
        self.assertEqual(code, 200, "the page serves again once they went")
        rss_after = check_serve.resident_kib(server.process.pid)
        self.assertLess(rss_after - rss_before, 8 * 1024, "memory did not grow with them")
        slow.close()
        huge.close()
        device.close()
        self.assertEqual(server.stop(), -signal.SIGTERM)

    def test_page_port_taken_is_refused_before_the_card(self):
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        server = check_serve.Server(arguments=("--listen", "127.0.0.1:0", "--http-port",
                                               str(busy.getsockname()[1])), wait_for_port=False)
        self.servers.append(server)
        self.assertEqual(server.process.wait(timeout=20), 5)
        server.wait_for_log(r"cannot listen on 127\.0\.0\.1:\d+ for the identification page")
        self.assertFalse(os.path.exists(server.trace_path))
        busy.close()


if __name__ == "__main__":
    check_serve.CLI = sys.argv.pop(1)
    unittest.main(verbosity=2)
