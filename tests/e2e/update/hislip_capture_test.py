#!/usr/bin/python3
"""An independent decoder reads a whole silent update over HiSLIP.

The real tindra updates a qvsim device through TCPIP0::<host>::hislip0,<port>
(the server takes messages of 4 kB, so the image goes out as many Data
messages and one DataEND) while dumpcap captures the device's port on the
test's own loopback. Debian's tshark, its HiSLIP dissector moved to that port
(-d tcp.port==<port>,hislip), must then find both channels' handshakes, the
image and the answers, in both directions, with no malformed message and no
expert entry of warning level or above in any HiSLIP message. The dissector
shows every Data payload as text and notes "Trailing stray characters" on
binary firmware: that note on Data and DataEND payloads is its own, not a
fault. Addresses 127.0.75.1 to .9 belong to this test.

Skips (77) where dumpcap cannot capture on this machine's loopback; fails
instead under CI=true.

Usage: hislip_capture_test.py QVSIM QVFWGEN TINDRA LIBDIR
"""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ADDRESS = "127.0.75.1"
PORT = 4990  # not HiSLIP's own 4880: the dissector finds it only when told
IMAGE_BYTES = 300000
START_LIMIT_S = 30
RUN_LIMIT_S = 240
WARNING = 0x600000  # tshark's expert severity "warning"; errors are above
DATA, DATA_END = 0x06, 0x07
OUR_NOTE = "Trailing stray characters"

# What a whole update carries, by message type: from the client, from the server.
CLIENT_SENDS = {0x00: "Initialize", 0x11: "AsyncInitialize", 0x0f: "AsyncMaximumMessageSize", DATA_END: "DataEND"}
SERVER_SENDS = {0x01: "InitializeResponse", 0x12: "AsyncInitializeResponse", 0x10: "AsyncMaximumMessageSizeResponse",
                DATA_END: "DataEND"}


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def skip(text):
    if os.environ.get("CI") == "true":
        fail(text + " (CI=true: a skip counts as a failure)")
    print("SKIP: " + text)
    sys.exit(77)


def wait_for(predicate, limit_s, what):
    deadline = time.monotonic() + limit_s
    while not predicate():
        if time.monotonic() > deadline:
            fail("no " + what + " within %d s" % limit_s)
        time.sleep(0.05)


def hislip_layers(layers):
    """The HiSLIP messages of one frame (one layer, or a list of them: --no-duplicate-keys)."""
    found = layers.get("hislip", [])
    return found if isinstance(found, list) else [found]


def experts(node):
    """Every expert entry (message, severity) below a node of tshark's JSON."""
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "_ws.expert":
                for entry in value if isinstance(value, list) else [value]:
                    yield entry.get("_ws.expert.message", ""), int(entry.get("_ws.expert.severity", "0"))
            else:
                yield from experts(value)
    elif isinstance(node, list):
        for item in node:
            yield from experts(item)


def has_key(node, wanted):
    if isinstance(node, dict):
        return any(key == wanted or has_key(value, wanted) for key, value in node.items())
    if isinstance(node, list):
        return any(has_key(item, wanted) for item in node)
    return False


def main():
    qvsim, qvfwgen, tindra, libdir = sys.argv[1:5]
    for tool in ("dumpcap", "tshark"):
        if not shutil.which(tool):
            fail(tool + " is missing: install Debian's tshark (scripts/lib/common.sh lists it)")
    work = tempfile.mkdtemp(prefix="qvhiscap-")
    procs = []
    try:
        for sub in ("bus", "home", "temp", "state"):
            os.mkdir(os.path.join(work, sub))
        lab = {"devices": [{"name": "hs", "kind": "LAN", "address": ADDRESS, "model": "XLD-33", "serial": "750001",
                            "firmware": "1.0.0", "transfer_rate_bytes_per_s": 0, "flash_time_ms": 1000,
                            "off_mode": "refuse", "hislip": True, "hislip_port": PORT,
                            "hislip_max_message_size": 4096}]}
        with open(os.path.join(work, "lab.json"), "w") as f:
            json.dump(lab, f)
        firmware = os.path.join(work, "XLD-x_1.1.0.qvu")
        subprocess.run([qvfwgen, "--models", "XLD-33", "--version", "1.1.0", "--size", str(IMAGE_BYTES), firmware],
                       check=True, stdout=subprocess.DEVNULL)
        with open(firmware, "rb") as f:
            image = f.read()

        events = os.path.join(work, "events.jsonl")
        ready = os.path.join(work, "ready")
        procs.append(subprocess.Popen([qvsim, "--bus", os.path.join(work, "bus"), "--events", events,
                                       "--ready-file", ready, "--quiet", os.path.join(work, "lab.json")]))
        wait_for(lambda: os.path.exists(ready), START_LIMIT_S, "ready file from qvsim")

        capture = os.path.join(work, "update.pcapng")
        capture_log = open(os.path.join(work, "dumpcap.err"), "w+")
        dumpcap = subprocess.Popen(["dumpcap", "-i", "lo", "-f", "host %s and tcp port %d" % (ADDRESS, PORT),
                                    "-w", capture], stderr=capture_log)
        procs.append(dumpcap)

        def capturing():
            capture_log.seek(0)
            text = capture_log.read()
            if dumpcap.poll() is not None:
                skip("dumpcap cannot capture on this machine's loopback: " + text.strip())
            return "Capturing on" in text
        wait_for(capturing, START_LIMIT_S, "capture from dumpcap")

        env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        env.update(LD_LIBRARY_PATH=libdir, QVSIM_BUS=os.path.join(work, "bus"), HOME=os.path.join(work, "home"),
                   TEMP=os.path.join(work, "temp"), TMPDIR=os.path.join(work, "temp"),
                   XDG_STATE_HOME=os.path.join(work, "state"))
        resource = "TCPIP0::%s::hislip0,%d::INSTR" % (ADDRESS, PORT)
        run = subprocess.run([tindra, "-r", resource, "-f", firmware, "-x", os.path.join(work, "x.txt")], env=env,
                             timeout=RUN_LIMIT_S, capture_output=True, text=True)
        if run.returncode != 0:
            fail("the update over %s ended with %d: %s %s" % (resource, run.returncode, run.stdout, run.stderr))
        dumpcap.send_signal(signal.SIGINT)
        dumpcap.wait(START_LIMIT_S)

        received = [json.loads(line) for line in open(events) if '"firmware_received"' in line]
        if [e.get("sha256") for e in received] != [hashlib.sha256(image).hexdigest()]:
            fail("the device did not record the image whole once: %s" % received)

        decoded = subprocess.run(["tshark", "-2", "-r", capture, "-d", "tcp.port==%d,hislip" % PORT, "-T", "json",
                                  "--no-duplicate-keys"],
                                 capture_output=True, text=True, timeout=RUN_LIMIT_S)
        if decoded.returncode != 0:
            fail("tshark could not read the capture: " + decoded.stderr)
        frames = json.loads(decoded.stdout)
        seen = {"client": set(), "server": set()}
        data_messages = 0
        problems = []
        for frame in frames:
            layers = frame["_source"]["layers"]
            number = layers.get("frame", {}).get("frame.number", "?")
            if has_key(layers, "_ws.malformed"):
                problems.append("frame %s: malformed" % number)
            side = "server" if layers.get("tcp", {}).get("tcp.srcport") == str(PORT) else "client"
            for message in hislip_layers(layers):
                kind = int(message.get("hislip.messagetype", "0xff"), 16)
                seen[side].add(kind)
                if side == "client" and kind in (DATA, DATA_END):
                    data_messages += 1
                for text, severity in experts(message):
                    if severity < WARNING or (text == OUR_NOTE and kind in (DATA, DATA_END)):
                        continue
                    problems.append("frame %s, HiSLIP message 0x%02x: %s (severity 0x%x)" % (number, kind, text,
                                                                                           severity))
        if problems:
            fail("tshark's HiSLIP dissector found faults:\n  " + "\n  ".join(problems))
        for side, expected in (("client", CLIENT_SENDS), ("server", SERVER_SENDS)):
            missing = [name for kind, name in expected.items() if kind not in seen[side]]
            if missing:
                fail("tshark found no %s from the %s (it saw %s)" % (", ".join(missing), side, sorted(seen[side])))
        if data_messages < IMAGE_BYTES // 4096:
            fail("the image went out in %d messages, not in the server's 4 kB ones" % data_messages)
        print("tshark read %d frames of the update over %s: %d Data/DataEND messages from the client, no faults"
              % (len(frames), resource, data_messages))
    finally:
        for proc in reversed(procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main()
