#!/usr/bin/env python3
"""Measures the door as a caller and a BBS host see it, and prints one table:

  - CPU used while the door waits 10 s at the file prompt, from the
    nanoseconds of /proc/PID/schedstat (the 10 ms ticks of /proc/PID/stat
    read 0 for so little), and its wake-ups a second meanwhile
  - write calls and bytes for the title screen reaching the caller
  - writes to the caller in a whole clean-ZIP session, against the waits
    they follow (one write per wait is the goal)
  - system calls per typed key (taken in and echoed)
  - caller byte to echo latency over a socket (1000 keys)
  - 200 idle doors side by side, against 200 processes blocked on a read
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
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def wake_ups(pid):
    """Times the process has been switched to so far."""
    count = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                count += int(line.split()[1])
    return count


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
    """Per cent of one core and wake-ups a second at the prompt."""
    def measure(run):
        cpu, woken = cpu_seconds(run.proc.pid), wake_ups(run.proc.pid)
        time.sleep(seconds)
        return ((cpu_seconds(run.proc.pid) - cpu) / seconds * 100.0,
                (wake_ups(run.proc.pid) - woken) / seconds)
    return session(binary, measure)


def many_idle(binary, count=200, seconds=10.0):
    """Per cent of one core that count doors at their prompts take together,
    and count processes blocked on a read of a pipe."""
    roots, doors, callers, readers = [], [], [], []
    try:
        for _ in range(count):
            root = tempfile.mkdtemp(prefix="tormali-bench-")
            roots.append(root)
            make_node(root, "stubs")
            caller, door_end = socket.socketpair()
            caller.settimeout(30)
            doors.append(start(binary, root, door_end))
            door_end.close()
            callers.append(caller)
        for caller in callers:
            read_until(caller, PROMPT)
        for _ in range(count):
            readers.append(subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL))
        time.sleep(0.5)

        def together(procs):
            before = sum(cpu_seconds(p.pid) for p in procs)
            time.sleep(seconds)
            return (sum(cpu_seconds(p.pid) for p in procs) - before) / seconds * 100.0
        return together(doors), together(readers)
    finally:
        for proc in doors + readers:
            proc.kill()
            proc.wait()
        for caller in callers:
            caller.close()
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)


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


def blocking(call):
    """True for a strace line of a call that may have waited."""
    name = call.split("(", 1)[0]
    if name in ("poll", "ppoll"):
        args = call.split(")", 1)[0] if name == "poll" else call
        return not (args.rstrip().endswith(", 0") or "tv_sec=0, tv_nsec=0}" in call)
    if name == "wait4":
        return "WNOHANG" not in call
    return name in ("nanosleep", "clock_nanosleep", "select", "pselect6")


def session_writes(binary):
    """Writes to the caller in a clean-ZIP test typed key by key, and the
    waits that output follows."""
    if shutil.which("strace") is None or shutil.which("zip") is None:
        return None

    def traced(root):
        return ("strace", "-f", "-qq", "-o", f"{root}/strace.log")

    root = tempfile.mkdtemp(prefix="tormali-bench-")
    try:
        make_node(root, "stubs")
        with open(f"{root}/DATA.TXT", "w") as f:
            f.write("clean\n")
        subprocess.run(["zip", "-q", "-j", f"{root}/files/CLEAN.ZIP", f"{root}/DATA.TXT"], check=True)
        caller, door_end = socket.socketpair()
        caller.settimeout(30)
        door_fd = door_end.fileno()
        proc = start(binary, root, door_end, traced(root))
        door_end.close()
        seen = read_until(caller, PROMPT)
        for key in b"CLEAN.ZIP\r":
            # A caller's pace: the door is back in its wait before each key.
            time.sleep(0.05)
            caller.sendall(bytes([key]))
            seen = read_until(caller, b"\n" if key == 13 else bytes([key]), seen)
        seen = read_until(caller, b"<Press any key", seen)
        if b"NO " not in seen:
            raise RuntimeError("the clean archive was not found clean")
        caller.sendall(b" ")
        while caller.recv(65536):
            pass
        proc.wait()
        caller.close()
        door_pid = None
        writes = waits = 0
        waited = True
        with open(f"{root}/strace.log") as f:
            for line in f:
                pid, call = line.split(None, 1)
                door_pid = door_pid or pid  # the first line is the door's exec
                if pid != door_pid:
                    continue
                if any(call.startswith(f"{name}({door_fd},") for name in WRITE_CALLS):
                    writes += 1
                    waits += waited
                    waited = False
                elif blocking(call):
                    waited = True
        return writes, waits
    finally:
        shutil.rmtree(root, ignore_errors=True)


def calls_per_key(binary, keys=200):
    """System calls the door makes to take in and echo one typed key."""
    if shutil.which("strace") is None:
        return None

    def measure(run):
        log = f"{run.root}/keys.log"
        tracer = subprocess.Popen(["strace", "-qq", "-p", str(run.proc.pid), "-o", log])
        time.sleep(0.5)  # strace has attached
        for i in range(keys):
            key, echo = (b"a", b"a") if i % 2 == 0 else (b"\b", b"\b \b")
            run.caller.sendall(key)
            read_until(run.caller, echo)
        time.sleep(0.1)
        tracer.terminate()
        tracer.wait()
        with open(log) as f:
            calls = sum(1 for line in f if "resumed>" not in line)
        return calls / keys
    return session(binary, measure)


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    rows = []
    cpu, woken = idle_cpu(binary)
    rows.append(("CPU while waiting 10 s at the prompt", f"{cpu:.4f} % of one core", "< 0.5 %"))
    rows.append(("wake-ups while waiting at the prompt", f"{woken:.1f} a second", "<= 1"))
    calls, size = title_writes(binary)
    if calls is None:
        rows.append(("writes for the title screen", "strace not installed", "<= 20 writes"))
    else:
        rows.append(("writes for the title screen", f"{calls} writes, {size} bytes", "<= 20 writes"))
    whole = session_writes(binary)
    if whole is None:
        rows.append(("writes for a clean-ZIP session", "strace or zip not installed", "<= 16 writes"))
    else:
        rows.append(("writes for a clean-ZIP session", f"{whole[0]} writes after {whole[1]} waits",
                     "<= 16 writes"))
    per_key = calls_per_key(binary)
    if per_key is not None:
        rows.append(("system calls per typed key", f"{per_key:.1f}", "<= 4"))
    median, p99 = echo_latency(binary)
    rows.append(("key to echo latency (1000 keys)", f"median {median:.3f} ms, p99 {p99:.3f} ms", "p99 < 0.2 ms"))
    doors, readers = many_idle(binary)
    rows.append(("200 idle doors at their prompts", f"{doors:.3f} % of one core together", "< 1 %"))
    rows.append(("200 processes blocked on a read", f"{readers:.3f} % of one core together", "-"))
    rows.append(("start to prompt", f"{start_to_prompt(binary):.1f} ms (median of 5)", "-"))
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print(f"{'measure':<{width}}  {'result':<{value_width}}  goal")
    print(f"{'-' * width}  {'-' * value_width}  ----")
    for name, value, goal in rows:
        print(f"{name:<{width}}  {value:<{value_width}}  {goal}")


if __name__ == "__main__":
    main()
