#!/usr/bin/python3
"""qvsim-usbtmc: the lab's USB instruments as the kernel's usbtmc nodes, seen
by a client that uses the kernel's interface itself (sysfs, open, write,
read, the usbtmc ioctls) under umockdev's preload. Each device of the lab
shows one behaviour over the node.

Usage: usbtmc_node_test.py QVSIM_USBTMC QVFWGEN
(run under the launcher by itself: usbtmc_node_test.py --inside ...)
"""
import errno
import fcntl
import glob
import json
import os
import struct
import subprocess
import sys
import threading
import time
import unittest

from usbtmclab import device, run_inside

LAB = {"devices": [
    device("plain", "0A01", "320001", usbtmc_interface=2),
    device("bare", "0A02", "320002", usbtmc_sysfs_line_feed=False, answer_delay_ms=1500),
    device("mute", "0A03", "320003", goes_silent_at="*IDN?"),
    device("empty", "0A04", "320004", usbtmc_empty_reads=True, usbtmc_termchar=False),
    device("locked", "0A05", "320005", usbtmc_mode="0600"),
    device("drops", "0A06", "320006", drop_mid_transfer=True),
    device("stops", "0A07", "320007", stops_reading_after_bytes=100000),
    device("reboots", "0A08", "320008", usbtmc_renumbers=True, flash_time_ms=100, reboot_time_ms=1000),
]}
# Bound of every wait for an event: reached only by a hang.
HANG_LIMIT_S = 60

IOC_NR = 91


def _io(nr):
    return (IOC_NR << 8) | nr


def _iow(nr, size):
    return (1 << 30) | (size << 16) | (IOC_NR << 8) | nr


def _ior(nr, size):
    return (2 << 30) | (size << 16) | (IOC_NR << 8) | nr


CLEAR = _io(2)
ABORT_BULK_IN = _io(4)
SET_TIMEOUT = _iow(10, 4)
GET_TIMEOUT = _ior(9, 4)
EOM_ENABLE = _iow(11, 1)
CONFIG_TERMCHAR = _iow(12, 2)
GET_CAPS = _ior(17, 1)
READ_STB = _ior(18, 1)
MSG_IN_ATTR = _ior(24, 1)
AUTO_ABORT = _iow(25, 1)


def node_of(serial):
    """The /dev node of the device with this serial, found as a library finds it."""
    for entry in sorted(glob.glob("/sys/class/usbmisc/usbtmc*")):
        try:
            with open(entry + "/device/../serial") as f:
                if f.read().strip() == serial:
                    return "/dev/" + os.path.basename(entry)
        except OSError:
            pass
    return None


def wait_until(what, check):
    deadline = time.monotonic() + HANG_LIMIT_S
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("waited in vain for " + what)
        time.sleep(0.02)


class Node:
    def __init__(self, serial, timeout_ms=1000):
        self.path = node_of(serial)
        assert self.path, "no node for serial " + serial
        self.fd = os.open(self.path, os.O_RDWR)
        fcntl.ioctl(self.fd, SET_TIMEOUT, struct.pack("I", timeout_ms))

    def close(self):
        os.close(self.fd)

    def query(self, text, room=4096):
        os.write(self.fd, text.encode())
        return os.read(self.fd, room)

    def attr(self):
        return fcntl.ioctl(self.fd, MSG_IN_ATTR, b"\0")[0]


def events(name):
    with open(os.environ["TEST_EVENTS"]) as f:
        return [e for e in map(json.loads, f) if e.get("device") == name]


class UsbtmcNodes(unittest.TestCase):
    def test_sysfs_layout_as_the_kernel_lays_it_out(self):
        for serial, ending in (("320001", "\n"), ("320002", "")):
            node = node_of(serial)
            tmc = "/sys/class/usbmisc/" + os.path.basename(node)
            with open(tmc + "/device/../idVendor") as f:
                self.assertEqual(f.read(), "3e71" + ending)
            with open(tmc + "/device/../idProduct") as f:
                self.assertEqual(f.read(), "0a0" + serial[-1] + ending)
        with open("/sys/class/usbmisc/" + os.path.basename(node_of("320001")) + "/device/bInterfaceNumber") as f:
            self.assertEqual(f.read(), "02\n")
        with open("/sys/class/usbmisc/" + os.path.basename(node_of("320004")) + "/device/device_capabilities") as f:
            self.assertEqual(f.read(), "0\n")

    def test_answer_in_pieces_with_its_end_flag(self):
        node = Node("320001")
        try:
            self.assertEqual(node.query("*IDN?\n", room=10), b"Quendel&Va")
            self.assertEqual(node.attr(), 0)
            self.assertEqual(os.read(node.fd, 4096), b"strom,XLD-33,320001,1.0.0\n")
            self.assertEqual(node.attr(), 1)
            self.assertEqual(fcntl.ioctl(node.fd, READ_STB, b"\0"), b"\0")
            self.assertEqual(struct.unpack("I", fcntl.ioctl(node.fd, GET_TIMEOUT, b"\0" * 4))[0], 1000)
            self.assertNotEqual(fcntl.ioctl(node.fd, GET_CAPS, b"\0")[0], 0)
            fcntl.ioctl(node.fd, CONFIG_TERMCHAR, bytes([10, 1]))
            # A message in two writes: END only on the second.
            fcntl.ioctl(node.fd, EOM_ENABLE, b"\0")
            os.write(node.fd, b"*ID")
            fcntl.ioctl(node.fd, EOM_ENABLE, b"\1")
            self.assertEqual(node.query("N?"), b"Quendel&Vastrom,XLD-33,320001,1.0.0\n")
            fcntl.ioctl(node.fd, CLEAR)
            for request, arg, code in ((SET_TIMEOUT, struct.pack("I", 99), errno.EINVAL),
                                       (_io(63), 0, errno.EBADRQC)):
                with self.assertRaises(OSError) as caught:
                    fcntl.ioctl(node.fd, request, arg)
                self.assertEqual(caught.exception.errno, code)
        finally:
            node.close()

    def test_threads_asking_devices_side_by_side(self):
        """As the tool's scan does: each thread opens, asks and closes its own
        device over and over. umockdev's preload blocks signals around an
        emulated call; every thread's signal mask must stay as it was."""
        def blocked():
            with open("/proc/thread-self/status") as f:
                return [line.split()[1] for line in f if line.startswith("SigBlk")][0]
        results = {}

        def ask(serial):
            before, answers = blocked(), set()
            for _ in range(50):
                node = Node(serial)
                try:
                    answers.add(node.query("*IDN?\n"))
                finally:
                    node.close()
            results[serial] = (before, blocked(), answers)

        threads = [threading.Thread(target=ask, args=(serial,)) for serial in ("320001", "320004", "320005")]
        main_before = blocked()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(blocked(), main_before)
        for serial, (before, after, answers) in results.items():
            self.assertEqual(after, before, serial)
            self.assertEqual(len(answers), 1, serial)
        self.assertEqual(results["320001"][2], {b"Quendel&Vastrom,XLD-33,320001,1.0.0\n"})

    def test_late_answer_spoils_the_next_read_until_aborted(self):
        node = Node("320002", timeout_ms=200)
        try:
            with self.assertRaises(OSError) as caught:
                node.query("*IDN?\n")
            self.assertEqual(caught.exception.errno, errno.ETIMEDOUT)
            # The late answer sits waiting: the next read returns it.
            fcntl.ioctl(node.fd, SET_TIMEOUT, struct.pack("I", 5000))
            self.assertIn(b"320002", os.read(node.fd, 4096))
            # Timed out again, then aborted: the next exchange gets its own answer.
            fcntl.ioctl(node.fd, SET_TIMEOUT, struct.pack("I", 200))
            with self.assertRaises(OSError):
                node.query("*IDN?\n")
            fcntl.ioctl(node.fd, ABORT_BULK_IN)
            fcntl.ioctl(node.fd, SET_TIMEOUT, struct.pack("I", 5000))
            self.assertEqual(node.query("*STB?\n").strip().isdigit(), True)
            # The same with the driver's auto abort.
            fcntl.ioctl(node.fd, AUTO_ABORT, b"\1")
            fcntl.ioctl(node.fd, SET_TIMEOUT, struct.pack("I", 200))
            with self.assertRaises(OSError):
                node.query("*IDN?\n")
            fcntl.ioctl(node.fd, SET_TIMEOUT, struct.pack("I", 5000))
            self.assertEqual(node.query("*STB?\n").strip().isdigit(), True)
        finally:
            node.close()

    def test_mute_device_times_out(self):
        node = Node("320003", timeout_ms=300)
        try:
            with self.assertRaises(OSError) as caught:
                node.query("*IDN?\n")
            self.assertEqual(caught.exception.errno, errno.ETIMEDOUT)
        finally:
            node.close()

    def test_malformed_answer_reads_zero_bytes(self):
        node = Node("320004")
        try:
            self.assertEqual(node.query("*IDN?\n"), b"")
            with self.assertRaises(OSError) as caught:
                fcntl.ioctl(node.fd, CONFIG_TERMCHAR, bytes([10, 1]))
            self.assertEqual(caught.exception.errno, errno.EINVAL)
        finally:
            node.close()

    def test_node_root_only_refuses_another_user(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a client as another user")
        node = node_of("320005")
        probe = ("import os, sys\n"
                 "try:\n    os.open(sys.argv[1], os.O_RDWR)\nexcept OSError as e:\n    sys.exit(e.errno)\n")
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 sys.executable, "-c", probe, node])
        self.assertEqual(result.returncode, errno.EACCES)
        Node("320005").close()  # root may

    def test_unplugged_mid_download_is_no_device(self):
        node = Node("320006", timeout_ms=5000)
        size = 8 * 1024 * 1024
        head = ("SYST:FWUP #8%08d" % size).encode()
        try:
            with self.assertRaises(OSError) as caught:
                os.write(node.fd, head + bytes(size) + b"\n")
                os.read(node.fd, 100)
            self.assertEqual(caught.exception.errno, errno.ENODEV)
            with self.assertRaises(OSError) as caught:
                node.query("*IDN?\n")
            self.assertEqual(caught.exception.errno, errno.ENODEV)
        finally:
            node.close()

    def test_device_that_stops_reading_times_the_write_out(self):
        node = Node("320007", timeout_ms=500)
        size = 8 * 1024 * 1024
        try:
            with self.assertRaises(OSError) as caught:
                os.write(node.fd, ("SYST:FWUP #8%08d" % size).encode() + bytes(size) + b"\n")
            self.assertEqual(caught.exception.errno, errno.ETIMEDOUT)
        finally:
            node.close()

    def test_rebooting_device_leaves_and_comes_back_under_another_number(self):
        before = node_of("320008")
        node = Node("320008", timeout_ms=5000)
        with open(os.environ["TEST_IMAGE"], "rb") as f:
            image = f.read()
        try:
            os.write(node.fd, ("SYST:FWUP #8%08d" % len(image)).encode() + image + b"\n")
            wait_until("the device to reboot", lambda: events("reboots") and any(
                e.get("state") == "gone" for e in events("reboots")))
            wait_until("the node to go", lambda: node_of("320008") is None)
            with self.assertRaises(OSError) as caught:
                node.query("*IDN?\n")
            self.assertEqual(caught.exception.errno, errno.ENODEV)
        finally:
            node.close()
        after = wait_until("the node to come back", lambda: node_of("320008"))
        self.assertNotEqual(after, before)
        back = Node("320008")
        try:
            self.assertIn(b"320008,1.1.0", back.query("*IDN?\n"))
        finally:
            back.close()


def inside():
    sys.argv = [sys.argv[0]] + sys.argv[2:]
    unittest.main(verbosity=2)


def outside(launcher, qvfwgen):
    def prepare(scratch, env):
        env["TEST_IMAGE"] = os.path.join(scratch, "XLD-x_1.1.0.qvu")
        subprocess.run([qvfwgen, "--models", "XLD-33", "--version", "1.1.0", env["TEST_IMAGE"]], check=True)
    return run_inside(launcher, LAB, __file__, sys.argv[3:], prepare)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        inside()
    else:
        sys.exit(outside(sys.argv[1], sys.argv[2]))
