#!/usr/bin/python3
"""pyvisa with the pyvisa-py backend talks to qvsim LAN devices over VXI-11
(TCPIP0::host::inst0::INSTR) and raw SCPI (TCPIP0::host::5025::SOCKET): *IDN?
answers, and a firmware download written with pyvisa's binary block writers
arrives with the right SHA-256. pyvisa with its own library backend loading
libQvVisa.so does the same over VXI-11, SOCKET, HiSLIP and the simulated USB
bus.
Addresses 127.0.30.0/24 belong to this test.

Usage: pyvisa_interop_test.py QVSIM QVFWGEN LIBQVVISA
"""
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa
import pyvisa.util

QVSIM = QVFWGEN = LIBQVVISA = None
# The devices take every image and stay on (never_drops_off), so the tests
# find them as they were, in any order.
LAB = {"devices": [
    {"name": "lan1", "kind": "LAN", "address": "127.0.30.1", "discoverable": True, "model": "XLC2-18",
     "serial": "300001", "firmware": "1.0.0", "flash_time_ms": 500, "reboot_time_ms": 3000,
     "transfer_rate_bytes_per_s": 0, "never_drops_off": True},
    {"name": "lan2", "kind": "LAN", "address": "127.0.30.2", "model": "XLC2-18",
     "serial": "300002", "firmware": "1.0.0", "flash_time_ms": 500, "reboot_time_ms": 3000,
     "transfer_rate_bytes_per_s": 0, "never_drops_off": True, "hislip": True},
    {"name": "usb3", "kind": "USB", "resource": "USB0::0x3E71::0x0123::300003::INSTR", "model": "XLD-33",
     "serial": "300003", "firmware": "1.0.0", "flash_time_ms": 500, "transfer_rate_bytes_per_s": 0,
     "never_drops_off": True},
]}
# An address of this test's range that the lab does not use, to try port 111 on.
PORT_CHECK_ADDRESS = "127.0.30.250"
START_LIMIT_S = 10
EVENT_LIMIT_S = 10
IO_TIMEOUT_MS = 10000


def portmapper_port_problem():
    """None when TCP port 111 can be bound on our range, else why not."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind((PORT_CHECK_ADDRESS, 111))
        return None
    except OSError as e:
        return ("cannot bind TCP port 111 on %s (%s): VXI-11 needs the portmapper port; "
                "run as root and stop any rpcbind holding port 111" % (PORT_CHECK_ADDRESS, e.strerror))
    finally:
        s.close()


class Lab:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qvpyvisa-")
        for sub in ("bus", "home", "temp"):
            os.mkdir(os.path.join(self.dir, sub))
        self.events_path = os.path.join(self.dir, "events.jsonl")
        lab_path = os.path.join(self.dir, "lab.json")
        with open(lab_path, "w") as f:
            json.dump(LAB, f)
        env = dict(os.environ, QVSIM_BUS=os.path.join(self.dir, "bus"), HOME=os.path.join(self.dir, "home"),
                   TEMP=os.path.join(self.dir, "temp"))
        ready = os.path.join(self.dir, "ready")
        self.log = open(os.path.join(self.dir, "qvsim.out"), "w")
        self.proc = subprocess.Popen([QVSIM, "--bus", env["QVSIM_BUS"], "--events", self.events_path,
                                      "--ready-file", ready, "--quiet", lab_path],
                                     env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_LIMIT_S
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                output = self.output()  # read before stop() removes the folder
                self.stop()
                raise RuntimeError("qvsim did not get ready: " + output)
            time.sleep(0.02)

    def output(self):
        with open(os.path.join(self.dir, "qvsim.out")) as f:
            return f.read()

    def events(self):
        try:
            with open(self.events_path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_for_event(self, predicate):
        deadline = time.monotonic() + EVENT_LIMIT_S
        while time.monotonic() < deadline:
            for event in self.events():
                if predicate(event):
                    return event
            time.sleep(0.05)
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


lab = None


def setUpModule():
    global lab
    problem = portmapper_port_problem()
    if problem:
        raise RuntimeError(problem)  # a failure, never a skip: VXI-11 must be tested
    lab = Lab()
    os.environ["QVSIM_BUS"] = os.path.join(lab.dir, "bus")  # where libQvVisa.so finds the USB bus
    warnings = [e for e in lab.events() if e.get("event") == "warning"]
    if warnings:
        lab.stop()
        raise RuntimeError("qvsim warned: %s" % warnings)


def tearDownModule():
    if lab:
        lab.stop()


def make_firmware(model, version):
    path = os.path.join(lab.dir, "fw-%s.qvu" % model)
    subprocess.run([QVFWGEN, "--models", model, "--version", version, path], check=True)
    with open(path, "rb") as f:
        return f.read()


class PyvisaInterop(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager("@py")

    def tearDown(self):
        self.rm.close()

    def open(self, resource):
        inst = self.rm.open_resource(resource, open_timeout=5000)
        inst.timeout = IO_TIMEOUT_MS
        # pyvisa-py ends a socket read only at its termination character.
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        return inst

    def assert_received(self, device, image):
        # The lab is shared by the tests: find this image among the device's downloads.
        digest = hashlib.sha256(image).hexdigest()
        event = lab.wait_for_event(lambda e: e.get("event") == "firmware_received" and e.get("device") == device
                                   and e.get("sha256") == digest)
        self.assertIsNotNone(event, "%s recorded no firmware image with SHA-256 %s; events: %s"
                             % (device, digest, lab.events()))
        self.assertEqual(event.get("length"), len(image))

    def test_identity_over_vxi11_and_socket(self):
        for resource in ("TCPIP0::127.0.30.1::inst0::INSTR", "TCPIP0::127.0.30.1::5025::SOCKET"):
            with self.subTest(resource=resource):
                inst = self.open(resource)
                try:
                    self.assertEqual(inst.query("*IDN?"), "Quendel&Vastrom,XLC2-18,300001,1.0.0")
                finally:
                    inst.close()

    def test_firmware_block_over_vxi11(self):
        image = make_firmware("XLC2-18", "2.0.0")
        inst = self.open("TCPIP0::127.0.30.1::inst0::INSTR")
        try:
            inst.write_binary_values("*CLS;:SYST:FWUP ", list(image), datatype="B")
        finally:
            inst.close()
        self.assert_received("lan1", image)

    def test_firmware_block_over_socket(self):
        image = make_firmware("XLC2-18", "2.1.0")
        inst = self.open("TCPIP0::127.0.30.2::5025::SOCKET")
        try:
            block = pyvisa.util.to_ieee_block(list(image), datatype="B")
            inst.write_raw(b"*CLS;:SYST:FWUP " + bytes(block) + b"\n")
        finally:
            inst.close()
        self.assert_received("lan2", image)


# A library built with AddressSanitizer cannot be loaded into an uninstrumented
# Python: the sanitizer build leaves this class to the plain build.
@unittest.skipIf(os.environ.get("QVVISA_SANITIZED"), "libQvVisa.so is built with AddressSanitizer")
class PyvisaOwnBackend(PyvisaInterop):
    """The same user code with no vendor VISA: pyvisa loads libQvVisa.so itself."""

    def setUp(self):
        self.rm = pyvisa.ResourceManager(LIBQVVISA)

    def open(self, resource):
        inst = self.rm.open_resource(resource)
        inst.timeout = IO_TIMEOUT_MS
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        return inst

    def test_lists_and_parses_resources(self):
        self.assertEqual(self.rm.list_resources(),
                         ("USB0::0x3E71::0x0123::300003::INSTR", "TCPIP0::127.0.30.1::inst0::INSTR"))
        info = self.rm.resource_info("tcpip::127.0.30.2::5025::socket")
        self.assertEqual(info.resource_class, "SOCKET")
        self.assertEqual(info.resource_name, "TCPIP0::127.0.30.2::5025::SOCKET")

    def test_identity_and_firmware_block_over_usb(self):
        image = make_firmware("XLD-33", "2.0.0")
        inst = self.open("USB0::0x3E71::0x0123::300003::INSTR")
        try:
            self.assertEqual(inst.query("*IDN?"), "Quendel&Vastrom,XLD-33,300003,1.0.0")
            self.assertEqual(inst.read_stb(), 0)
            inst.write_binary_values("*CLS;:SYST:FWUP ", list(image), datatype="B")
        finally:
            inst.close()
        self.assert_received("usb3", image)

    def test_identity_status_and_firmware_block_over_hislip(self):
        image = make_firmware("XLC2-18", "2.3.0")
        inst = self.open("TCPIP0::127.0.30.2::hislip0::INSTR")
        try:
            self.assertEqual(inst.query("*IDN?"), "Quendel&Vastrom,XLC2-18,300002,1.0.0")
            self.assertEqual(inst.read_stb(), 0)
            inst.write_binary_values("*CLS;:SYST:FWUP ", list(image), datatype="B")
        finally:
            inst.close()
        self.assert_received("lan2", image)

    def test_firmware_block_over_socket(self):
        image = make_firmware("XLC2-18", "2.2.0")
        inst = self.open("TCPIP0::127.0.30.2::5025::SOCKET")
        try:
            inst.write_binary_values("*CLS;:SYST:FWUP ", list(image), datatype="B")
        finally:
            inst.close()
        self.assert_received("lan2", image)


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    QVSIM, QVFWGEN, LIBQVVISA = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
