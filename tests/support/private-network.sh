#!/bin/sh
# Runs one test program in a network of its own: a private loopback on which
# every 127.x address is the test's alone. Two tests of one file (they use the
# same addresses) can then run side by side, and so can two checkouts of the
# tree. As root the program keeps its real root; otherwise it runs in a user
# namespace of its own. Where neither can be made it runs on the machine's
# network, and tests that share addresses must not run at the same time.
if unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' private-network "$@"
fi
if unshare -rn true 2>/dev/null; then
  exec unshare -rn sh -c 'ip link set lo up && exec "$@"' private-network "$@"
fi
exec "$@"
