"""What the tests of programs under qvsim-usbtmc share: the lab's USB devices
and the run of the test script itself under the launcher ("--inside")."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

USB = "USB0::0x3E71::0x{pid}::{serial}::INSTR"


def device(name, pid, serial, **knobs):
    """A quick XLD-33 on USB; `knobs` are added as they stand."""
    entry = {"name": name, "kind": "USB", "resource": USB.format(pid=pid, serial=serial), "model": "XLD-33",
             "serial": serial, "firmware": "1.0.0", "transfer_rate_bytes_per_s": 0}
    entry.update(knobs)
    return entry


def run_inside(launcher, lab, script, args, prepare=None):
    """Runs `script --inside ARGS` under the launcher on `lab` (its own qvsim,
    its event log in TEST_EVENTS) with no lab VISA and no simulated bus in
    its environment; `prepare(scratch, env)` may add files and variables.
    Returns the script's exit status."""
    scratch = tempfile.mkdtemp(prefix="usbtmc-")
    try:
        lab_path = os.path.join(scratch, "lab.json")
        with open(lab_path, "w") as f:
            json.dump(lab, f)
        env = {k: v for k, v in os.environ.items() if k not in ("QVSIM_BUS", "LD_LIBRARY_PATH")}
        env["TEST_EVENTS"] = os.path.join(scratch, "events.jsonl")
        if prepare:
            prepare(scratch, env)
        return subprocess.run([launcher, "--lab", lab_path, "--events", env["TEST_EVENTS"], "--", sys.executable,
                               os.path.abspath(script), "--inside"] + args, env=env).returncode
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_with_library_alone(launcher, library, lab, script, args):
    """run_inside, with our VISA library `library` the only one the loader
    finds (a folder of its own first in LD_LIBRARY_PATH)."""
    def prepare(scratch, env):
        lib = os.path.join(scratch, "lib")
        os.mkdir(lib)
        shutil.copy(library, lib)
        env["LD_LIBRARY_PATH"] = lib

    return run_inside(launcher, lab, script, args, prepare=prepare)
