#!/usr/bin/python3
"""The window's scan lists the lab's USB instruments through the kernel's
usbtmc driver, with our libtindra-visa.so alone (no lab VISA, no vendor VISA,
no simulated bus): sysfs values with and without the kernel's line feed, a
device that never answers waited for and passed by, another maker's left out.

Usage: usbtmc_window_test.py QVSIM_USBTMC LIBTINDRAVISA WINDOW_PROGRAM
(run under the launcher by itself: usbtmc_window_test.py --inside ...)
"""
import json
import os
import subprocess
import sys

from usbtmclab import USB, device, run_with_library_alone

LAB = {"devices": [
    device("xld", "0C01", "330001"),
    device("bare", "0C02", "330002", usbtmc_sysfs_line_feed=False),
    device("mute", "0C03", "330003", goes_silent_at="*IDN?"),
    {"name": "other", "kind": "USB", "resource": "USB0::0x1AB1::0x0E11::330004::INSTR",
     "maker": "Brightline Instruments", "model": "PM-100", "serial": "330004", "firmware": "4.2"},
]}
LISTED = [(USB.format(pid="0C01", serial="330001"), "Quendel&Vastrom,XLD-33,330001,1.0.0"),
          (USB.format(pid="0C02", serial="330002"), "Quendel&Vastrom,XLD-33,330002,1.0.0")]


def inside():
    program = sys.argv[2]
    expected = os.path.join(os.path.dirname(os.environ["TEST_EVENTS"]), "expected.tsv")
    with open(expected, "w") as f:
        f.writelines("%s\t%s\n" % entry for entry in LISTED)
    status = subprocess.run([program, "--gtest_brief=1"], env=dict(os.environ, QV_USBTMC_EXPECTED=expected)).returncode
    if status != 0:
        return status
    # The mute device was asked once and passed by.
    with open(os.environ["TEST_EVENTS"]) as f:
        events = [json.loads(line) for line in f if line.strip()]
    asked = [e for e in events if e.get("device") == "mute" and e.get("event") == "command"]
    if [e.get("text") for e in asked] != ["*IDN?"]:
        print("FAIL: the mute device was asked %s, not \"*IDN?\" once" % [e.get("text") for e in asked])
        return 1
    return 0


def outside(launcher, library, program):
    return run_with_library_alone(launcher, library, LAB, __file__, [program])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        sys.exit(inside())
    sys.exit(outside(*sys.argv[1:4]))
