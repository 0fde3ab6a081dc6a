#!/usr/bin/python3
"""Debian's pyvisa with our libtindra-visa.so as its backend finds and queries
USB instruments through the kernel's usbtmc driver, its nodes made by
qvsim-usbtmc under umockdev: no lab VISA, no vendor VISA. A late answer after
a time-out does not spoil the next exchange; a read of 0 bytes is an error.

Usage: pyvisa_usbtmc_test.py QVSIM_USBTMC LIBTINDRAVISA
(run under the launcher by itself: pyvisa_usbtmc_test.py --inside LIBTINDRAVISA ...)
"""
import os
import sys
import unittest

import pyvisa
from pyvisa import constants

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "usbtmc"))
from usbtmclab import USB, device, run_inside  # noqa: E402


LAB = {"devices": [
    device("plain", "0B01", "321001"),
    device("bare", "0B02", "ab321002", usbtmc_sysfs_line_feed=False),
    device("late", "0B03", "321003", answer_delay_ms=1500),
    device("empty", "0B04", "321004", usbtmc_empty_reads=True),
]}
LIBRARY = None


@unittest.skipIf(os.environ.get("QVVISA_SANITIZED"), "libtindra-visa.so is built with AddressSanitizer")
class PyvisaOverUsbtmc(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager(LIBRARY)

    def tearDown(self):
        self.rm.close()

    def test_lists_and_queries_the_usb_instruments(self):
        # The library names itself, not the lab.
        self.assertEqual(self.rm.visalib.get_attribute(self.rm.session, constants.VI_ATTR_RSRC_MANF_NAME)[0],
                         "Tindra")
        found = self.rm.list_resources("USB?*::INSTR")
        self.assertEqual(sorted(found), sorted(d["resource"] for d in LAB["devices"]))
        # The serial of a device without a line feed in sysfs, any case, ids in decimal.
        for resource, serial in (("USB0::0x3E71::0x0B01::321001::INSTR", "321001"),
                                 ("USB0::15985::2818::AB321002::INSTR", "ab321002")):
            inst = self.rm.open_resource(resource, read_termination="\n", write_termination="\n")
            try:
                self.assertEqual(inst.query("*IDN?"), "Quendel&Vastrom,XLD-33,%s,1.0.0" % serial)
                self.assertEqual(inst.read_stb() & 0x04, 0)
                inst.clear()
            finally:
                inst.close()

    def open(self, pid, serial):
        return self.rm.open_resource(USB.format(pid=pid, serial=serial), read_termination="\n",
                                     write_termination="\n")

    def test_late_answer_after_a_time_out_does_not_spoil_the_next_exchange(self):
        inst = self.open("0B03", "321003")
        try:
            inst.timeout = 300
            with self.assertRaises(pyvisa.errors.VisaIOError) as caught:
                inst.query("*IDN?")
            self.assertEqual(caught.exception.error_code, constants.StatusCode.error_timeout)
            inst.timeout = 10000
            self.assertTrue(inst.query("*STB?").strip().isdigit())
            self.assertIn("321003", inst.query("*IDN?"))
        finally:
            inst.close()

    def test_read_of_zero_bytes_is_an_error(self):
        inst = self.open("0B04", "321004")
        try:
            inst.timeout = 5000
            with self.assertRaises(pyvisa.errors.VisaIOError) as caught:
                inst.query("*IDN?")
            self.assertEqual(caught.exception.error_code, constants.StatusCode.error_io)
        finally:
            inst.close()


def inside():
    global LIBRARY
    LIBRARY = sys.argv[2]
    sys.argv = [sys.argv[0]] + sys.argv[3:]
    unittest.main(verbosity=2)


def outside(launcher, library):
    return run_inside(launcher, LAB, __file__, [library] + sys.argv[3:])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        inside()
    else:
        sys.exit(outside(sys.argv[1], sys.argv[2]))
