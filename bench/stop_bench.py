#!/usr/bin/env python3
"""Measures how soon a stop ends the door, and prints one table. A BBS that
stops a door (SIGTERM, or the caller hanging up) follows with SIGKILL after
a few seconds, so the door must be gone within two, with its tools:

  - SIGTERM while the scanner runs
  - SIGTERM while a scanner that ignores SIGTERM runs (it needs SIGKILL)
  - the caller hanging up during a long extraction
  - SIGTERM while the scanner works through 100101 unpacked files, and
    how many of them the door had no time to remove
  - SIGTERM during a pause (the six seconds after a refused name)
  - an extractor that ignores SIGTERM, past the adapter's time cap of
    1 s: how long after the cap the adapter is done

Each is the median of a few runs; the tests check that each of these ends
the door and its tools, this measures how soon.

Usage: bench/stop_bench.py [path/to/tormali] [runs]   (default: build/tormali, 5)
"""
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

from bench_node import ROOT, make_node, read_until

PROMPT = b"want to test: "
REFUSED = b"does NOT have one of these extensions"

# A stub's hang: a read of a fifo it holds open at both ends, where no byte
# and no end of file ever come, until it is killed.
HANG = ('rm -f "$0.hold"; mkfifo "$0.hold" && exec 3<>"$0.hold"; rm -f "$0.hold"\n'
        'echo started >"$TOLD"\nread -r never <&3\n')


def stub(root, name, body):
    path = os.path.join(root, "bin", name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def wait_told(fd, seconds=60):
    """Waits for a stub's line on the fifo the bench holds open."""
    ready, _, _ = select.select([fd], [], [], seconds)
    if not ready or not os.read(fd, 64):
        raise RuntimeError("the stub did not start")


class Door:
    """A door in a fresh node at its prompt, with a fifo its stubs tell of
    their start through (TOLD)."""

    def __init__(self, binary, set_up):
        self.root = tempfile.mkdtemp(prefix="tormali-bench-")
        make_node(self.root, "stubs")
        with open(os.path.join(self.root, "files", "CLEAN.ZIP"), "wb") as f:
            f.write(b"PK\x05\x06 the stubs do not read it")
        self.told = os.path.join(self.root, "told")
        os.mkfifo(self.told)
        self.told_fd = os.open(self.told, os.O_RDWR | os.O_NONBLOCK)
        set_up(self.root)
        self.caller, door_end = socket.socketpair()
        self.caller.settimeout(120)
        env = {"PATH": f"{self.root}/bin:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}",
               "TERM": "dumb", "TOLD": self.told}
        self.proc = subprocess.Popen([binary, f"{self.root}/files"], cwd=self.root, env=env,
                                     pass_fds=(door_end.fileno(),), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        door_end.close()
        read_until(self.caller, PROMPT)

    def gone_after(self, stop):
        """Milliseconds from stop() to the door's end."""
        t0 = time.monotonic()
        stop()
        self.proc.wait()
        return (time.monotonic() - t0) * 1000.0

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.caller.fileno() >= 0:
            self.caller.close()
        os.close(self.told_fd)
        shutil.rmtree(self.root, ignore_errors=True)


def stop_during_tool(binary, set_up, stop):
    """The door given a name, stopped once its hanging tool has started."""
    door = Door(binary, set_up)
    try:
        door.caller.sendall(b"clean.zip\r")
        wait_told(door.told_fd)
        return door.gone_after(lambda: stop(door)), door.root
    finally:
        door.close()


def sigterm(door):
    door.proc.send_signal(signal.SIGTERM)


def hang_up(door):
    door.caller.close()


def scanner_hangs(root):
    stub(root, "scan", HANG)


def stubborn_scanner_hangs(root):
    stub(root, "scan", "trap '' TERM\n" + HANG)


def extractor_hangs(root):
    stub(root, "pkunzip", 'echo x >"$3/A.COM"\n' + HANG)


def many_files(binary):
    """SIGTERM while the scanner has 100101 files before it: the time to the
    door's end, and the files it left."""
    def set_up(root):
        stub(root, "pkunzip", "cd \"$3\" && seq -f 'F%g.COM' 1 100101 | xargs touch\n")
        scanner_hangs(root)

    door = Door(binary, set_up)
    try:
        door.caller.sendall(b"clean.zip\r")
        wait_told(door.told_fd, 120)
        took = door.gone_after(lambda: sigterm(door))
        work = os.path.join(door.root, "work")
        return took, len(os.listdir(work)) if os.path.isdir(work) else 0
    finally:
        door.close()


def during_pause(binary):
    door = Door(binary, lambda root: None)
    try:
        door.caller.sendall(b"notes.txt\r")
        read_until(door.caller, REFUSED)
        return door.gone_after(lambda: sigterm(door))
    finally:
        door.close()


def past_time_cap(binary):
    """The pkunzip adapter with a 1 s time cap and an unzip that ignores
    SIGTERM: milliseconds from the cap to the adapter's end."""
    work = tempfile.mkdtemp(prefix="tormali-bench-")
    try:
        unzip = os.path.join(work, "unzip")
        with open(unzip, "w") as f:
            f.write("#!/bin/sh\ntrap '' TERM\n" + HANG.replace('"$TOLD"', "/dev/null"))
        os.chmod(unzip, 0o755)
        archive = os.path.join(work, "CLEAN.ZIP")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("README.TXT", "clean\n")
        os.mkdir(os.path.join(work, "dest"))
        os.mkdir(os.path.join(work, "tmp"))
        env = dict(os.environ, TORMALI_TIME_CAP="1", TORMALI_UNZIP=unzip, TORMALI_ADAPTERS_CONF="/dev/null",
                   TORMALI_UNPACK=os.path.join(os.path.dirname(binary), "tormali-unpack"),
                   TMPDIR=os.path.join(work, "tmp"))
        t0 = time.monotonic()
        subprocess.run([os.path.join(ROOT, "tools", "pkunzip"), "-q-", archive, os.path.join(work, "dest")],
                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        return (time.monotonic() - t0) * 1000.0 - 1000.0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def median_ms(samples):
    return f"{statistics.median(samples):.0f} ms (max {max(samples):.0f})"


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rows = []
    for name, set_up, stop in (("SIGTERM while the scanner runs", scanner_hangs, sigterm),
                               ("SIGTERM, the scanner ignoring it", stubborn_scanner_hangs, sigterm),
                               ("caller hangs up during the extraction", extractor_hangs, hang_up)):
        rows.append((name, median_ms([stop_during_tool(binary, set_up, stop)[0] for _ in range(runs)]), "< 2000 ms"))
    many = [many_files(binary) for _ in range(runs)]
    rows.append(("SIGTERM while 100101 files wait for the scan", median_ms([m[0] for m in many]), "< 2000 ms"))
    rows.append(("  files of them the door left behind", f"median {statistics.median(m[1] for m in many):.0f}",
                 "gone with the next test"))
    rows.append(("SIGTERM during a pause", median_ms([during_pause(binary) for _ in range(runs)]), "< 2000 ms"))
    rows.append(("unzip ignoring SIGTERM, after the 1 s time cap",
                 median_ms([past_time_cap(binary) for _ in range(runs)]), "-"))
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f"door gone after a stop, {runs} runs each")
    print(f"{'measure':<{width}}  {'result':<{value_width}}  goal")
    print(f"{'-' * width}  {'-' * value_width}  ----")
    for name, value, goal in rows:
        print(f"{name:<{width}}  {value:<{value_width}}  {goal}")


if __name__ == "__main__":
    main()
