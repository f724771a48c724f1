#!/usr/bin/env python3
"""Measures the door as a caller and a BBS host see it, and prints one table:

  - CPU used while the door waits 10 s at the file prompt
  - write calls and bytes for the title screen reaching the caller
  - caller byte to echo latency over a socket (1000 keys)
  - start to prompt time

Usage: bench/door_bench.py [path/to/tormali]   (default: build/tormali)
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

PROMPT = b"\n\r Please enter the name of the file you want to test: \x1b[35m"


def start(binary, root, door_end, wrapper=()):
    env = {"PATH": f"{root}/bin:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}", "TERM": "dumb"}
    return subprocess.Popen([*wrapper, binary, f"{root}/files"], cwd=root, env=env,
                            pass_fds=(door_end.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


class DoorRun:
    """One door at its prompt: the process, the caller's end of the line,
    the time it took to get there, its node and the descriptor it writes to."""

    def __init__(self, proc, caller, elapsed, root, door_fd, seen):
        self.proc, self.caller, self.elapsed = proc, caller, elapsed
        self.root, self.door_fd, self.seen = root, door_fd, seen


def session(binary, measure, wrapper=lambda root: ()):
    """Starts the door in a fresh node, waits for the prompt, and answers
    what measure(run) makes of it."""
    root = tempfile.mkdtemp(prefix="tormali-bench-")
    try:
        make_node(root, "stubs")
        caller, door_end = socket.socketpair()
        caller.settimeout(10)
        door_fd = door_end.fileno()
        t0 = time.monotonic()
        proc = start(binary, root, door_end, wrapper(root))
        door_end.close()
        seen = read_until(caller, PROMPT)
        result = measure(DoorRun(proc, caller, time.monotonic() - t0, root, door_fd, seen))
        proc.kill()
        proc.wait()
        caller.close()
        return result
    finally:
        shutil.rmtree(root, ignore_errors=True)


def idle_cpu(binary, seconds=10.0):
    def measure(run):
        before = cpu_seconds(run.proc.pid)
        time.sleep(seconds)
        return (cpu_seconds(run.proc.pid) - before) / seconds * 100.0
    return session(binary, measure)


def start_to_prompt(binary, runs=5):
    times = [session(binary, lambda run: run.elapsed) for _ in range(runs)]
    return statistics.median(times) * 1000.0


def echo_latency(binary, keys=1000):
    def measure(run):
        run.caller.settimeout(5)
        samples = []
        for i in range(keys):
            # a letter, then a backspace: each comes back as its echo
            key, echo = (b"a", b"a") if i % 2 == 0 else (b"\b", b"\b \b")
            t = time.perf_counter()
            run.caller.sendall(key)
            got = b""
            while len(got) < len(echo):
                got += run.caller.recv(64)
            samples.append((time.perf_counter() - t) * 1000.0)
        samples.sort()
        return statistics.median(samples), samples[int(len(samples) * 0.99) - 1]
    return session(binary, measure)


WRITE_CALLS = ("write", "writev", "sendto", "sendmsg")


def title_writes(binary):
    if shutil.which("strace") is None:
        return None, None

    def traced(root):
        return ("strace", "-f", "-qq", "-e", "trace=" + ",".join(WRITE_CALLS), "-o", f"{root}/strace.log")

    def measure(run):
        run.proc.kill()  # strace has its log complete once the door is gone
        run.proc.wait()
        calls = 0
        with open(f"{run.root}/strace.log") as f:
            for line in f:
                call = line.split(None, 1)[-1]
                calls += any(call.startswith(f"{name}({run.door_fd},") for name in WRITE_CALLS)
        return calls, len(run.seen)
    return session(binary, measure, traced)


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    rows = []
    cpu = idle_cpu(binary)
    rows.append(("CPU while waiting 10 s at the prompt", f"{cpu:.3f} % of one core", "< 0.5 %"))
    calls, size = title_writes(binary)
    if calls is None:
        rows.append(("writes for the title screen", "strace not installed", "<= 20 writes"))
    else:
        rows.append(("writes for the title screen", f"{calls} writes, {size} bytes", "<= 20 writes"))
    median, p99 = echo_latency(binary)
    rows.append(("key to echo latency (1000 keys)", f"median {median:.3f} ms, p99 {p99:.3f} ms", "p99 < 1 ms"))
    rows.append(("start to prompt", f"{start_to_prompt(binary):.1f} ms (median of 5)", "-"))
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f"{'measure':<{width}}  {'result':<{value_width}}  goal")
    print(f"{'-' * width}  {'-' * value_width}  ----")
    for name, value, goal in rows:
        print(f"{name:<{width}}  {value:<{value_width}}  {goal}")


if __name__ == "__main__":
    main()
