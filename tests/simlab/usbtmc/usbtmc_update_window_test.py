#!/usr/bin/python3
"""Updates in the real window of the lab's USB instruments through the
kernel's usbtmc driver, with our libtindra-visa.so alone (no lab VISA, no
vendor VISA, no simulated bus): a device that breaks the transfer off
half-way, and one that takes its update and reboots.

Usage: usbtmc_update_window_test.py QVSIM_USBTMC LIBTINDRAVISA WINDOW_PROGRAM
(run under the launcher by itself: usbtmc_update_window_test.py --inside ...)
"""
import subprocess
import sys

from usbtmclab import device, run_with_library_alone

LAB = {"devices": [
    device("drops", "0C01", "330001", drop_mid_transfer=True),
    device("quick", "0C02", "330002", flash_time_ms=1000),
]}


def inside():
    # Shuffled, as every test program of the suite runs once more.
    return subprocess.run([sys.argv[2], "--gtest_brief=1", "--gtest_shuffle"]).returncode


def outside(launcher, library, program):
    return run_with_library_alone(launcher, library, LAB, __file__, [program])


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        sys.exit(inside())
    sys.exit(outside(*sys.argv[1:4]))
