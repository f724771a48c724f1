#!/usr/bin/env python3
"""The door's own timing as a caller sees it, on the real clock:

  - the refusal pause: from the refusal of a name the door does not test to
    the end of the session, a pause of 6 seconds, which must end between 5
    and 6 seconds after the refusal reached the caller
  - the minute warnings of a 4-minute session: "only 3 minute(s)" at tick
    1093, "2" at 2186 and "1" at 3279 after the session began (the title's
    first byte), each within a tick (54.9 ms) of that

Usage: bench/timing_bench.py [path/to/tormali] [pauses]   (default: build/tormali, 10)
The minute part takes a little over three minutes.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from bench_node import ROOT, make_node, read_until

TICK = 65536 / 1193182  # seconds
PROMPT = b"want to test: "
REFUSED = b"does NOT have one of these extensions."


def start(binary, root):
    caller, door_end = socket.socketpair()
    env = {"PATH": f"{root}/bin:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}", "TERM": "dumb"}
    proc = subprocess.Popen([binary, f"{root}/files"], cwd=root, env=env, pass_fds=(door_end.fileno(),),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    return proc, caller


def refusal_pause(binary, root):
    """Seconds from the refusal to the end of the session."""
    proc, caller = start(binary, root)
    read_until(caller, PROMPT)
    caller.sendall(b"README.TXT\r")
    read_until(caller, REFUSED)
    refused = time.monotonic()
    while caller.recv(4096):
        pass
    ended = time.monotonic() - refused
    proc.wait(timeout=30)
    caller.close()
    return ended


def minute_warnings(binary, root):
    """Ticks after the session began at which each minute warning came."""
    with open(os.path.join(root, "drop", "DORINFO1.DEF"), "w") as f:
        f.write("BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n"
                "BENCH\r\nCALLER\r\nHERE\r\n1\r\n100\r\n4\r\n")
    proc, caller = start(binary, root)
    seen = caller.recv(1)
    began = time.monotonic()
    came = []
    for minutes in (3, 2, 1):
        seen = read_until(caller, f"only {minutes} minute(s)".encode(), seen)
        came.append((time.monotonic() - began) / TICK)
        seen = b""
        caller.sendall(b"a")  # stays active: no inactivity warning meanwhile
    proc.kill()
    proc.wait()
    caller.close()
    return came


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    pauses = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    root = tempfile.mkdtemp(prefix="tormali-timing-")
    try:
        make_node(root, "stubs")
        times = [refusal_pause(binary, root) for _ in range(pauses)]
        inside = sum(1 for t in times if 5.0 <= t <= 6.0)
        print(f"refusal pause of 6 s, {pauses} runs: min {min(times):.3f} s, median "
              f"{statistics.median(times):.3f} s, max {max(times):.3f} s; {inside} of {pauses} "
              f"within 5-6 s")
        for due, tick in zip((1093, 2186, 3279), minute_warnings(binary, root)):
            print(f"minute warning due at tick {due}: came at {tick:.2f} ({tick - due:+.2f} ticks)")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
