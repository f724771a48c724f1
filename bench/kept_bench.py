#!/usr/bin/env python3
"""Kept verdicts: a 64 MiB clean ZIP (random data, so it stays big) tested
twice through tormali-check and through the door, the second test served
from the kept verdict; and what a miss costs a 1 MiB ZIP in the door with a
local clamd: kept verdicts on with nothing kept yet, against off, beside
the same unzip and clamdscan typed by hand.

Usage: bench/kept_bench.py [build directory] [runs]   (default: build, 3)
Fails when a second test takes more than 0.3 of the first. Needs zip,
unzip, ClamAV's clamscan, clamdscan, clamd and sigtool
(tools/install-packages).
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
from verdict_bench import start_clamd, timed

VERDICT = b"viruses in this ZIP file!"
PROMPT = b"want to test: "
CLOSING = b"<Press any key to return to the BBS>"
MAX_RATIO = 0.3


def make_zip(path, size):
    data = path + ".bin"
    with open(data, "wb") as f:
        for _ in range(size >> 20):
            f.write(os.urandom(1 << 20))
    subprocess.run(["zip", "-q", "-j", path, data], check=True)
    os.remove(data)


def chain_dir(root, build):
    """The build's chain programs, and a scanner that names its signature
    key: the build's tormali-scan where it has one, else a stand-in keyed
    by the database's bytes."""
    chain = os.path.join(root, "chain")
    os.mkdir(chain)
    for program in ("tormali-unpack", "tormali-canaries", "tormali-scan"):
        if os.path.exists(os.path.join(build, program)):
            os.symlink(os.path.join(build, program), os.path.join(chain, program))
    scan = os.path.join(chain, "tormali-scan")
    if not os.path.exists(scan):
        with open(scan, "w") as f:
            f.write('#!/bin/sh\n[ "$1" = --database ] || exit 2\n'
                    'cat "$TORMALI_CLAM_DATABASE"/* | sha256sum | cut -c1-64\n')
        os.chmod(scan, 0o755)
    return chain


def settings(root, chain, database, cache, clamd_conf=""):
    env = {"PATH": f"{root}/bin:/usr/bin:/bin", "TORMALI_ADAPTERS_CONF": "/dev/null",
           "TORMALI_CLAMD_CONF": clamd_conf, "TORMALI_CLAM_DATABASE": database,
           "TORMALI_UNPACK": os.path.join(chain, "tormali-unpack"), "HOME": os.path.join(root, "home"),
           "TMPDIR": os.path.join(root, "tmp"), "TORMALI_CHECK_RECORD": ""}
    if cache is None:
        env["TORMALI_CACHE"] = "off"
    else:
        env["XDG_CACHE_HOME"] = cache
    return env


def check_once(build, archive, env):
    t = time.monotonic()
    done = subprocess.run([os.path.join(build, "tormali-check"), "--json", archive], env=env,
                          capture_output=True, check=False)
    elapsed = time.monotonic() - t
    if b'"verdict":"clean"' not in done.stdout:
        raise RuntimeError("tormali-check did not find the archive clean: " + done.stdout.decode())
    return elapsed


def door_once(build, root, name, env, typing=0.0):
    """Seconds from the typed file name to the verdict; the name is sent
    typing seconds after the prompt, as a caller takes to type it."""
    caller, door_end = socket.socketpair()
    env = dict(env, DOOR_COM1=f"fd:{door_end.fileno()}")
    proc = subprocess.Popen([os.path.join(build, "tormali"), f"{root}/files"], cwd=root, env=env,
                            pass_fds=(door_end.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    caller.settimeout(120)
    read_until(caller, PROMPT)
    time.sleep(typing)
    t = time.monotonic()
    caller.sendall(name.encode() + b"\r")
    seen = read_until(caller, VERDICT)
    elapsed = time.monotonic() - t
    if b"NO " not in seen:
        raise RuntimeError("the door did not find the archive clean")
    read_until(caller, CLOSING, seen)
    caller.sendall(b" ")
    proc.wait(timeout=30)
    caller.close()
    return elapsed


def first_and_second(root, runs, once):
    """Median seconds of a first test (nothing kept) and of the second."""
    firsts, seconds = [], []
    for _ in range(runs):
        cache = tempfile.mkdtemp(prefix="cache.", dir=root)
        firsts.append(once(cache))
        seconds.append(once(cache))
    return statistics.median(firsts), statistics.median(seconds)


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="tormali-kept-")
    clamd = None
    try:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                       check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(root, "eicar", "clamav")
        make_node(root, "adapters")
        for name in ("home", "tmp"):
            os.mkdir(os.path.join(root, name), 0o700)
        chain = chain_dir(root, build)
        big = os.path.join(root, "files", "BIG.ZIP")
        small = os.path.join(root, "files", "SMALL.ZIP")
        make_zip(big, 64 << 20)
        make_zip(small, 1 << 20)

        rows = [("tormali-check, clamscan",) + first_and_second(
                    root, runs, lambda cache: check_once(build, big, settings(root, chain, database, cache))),
                ("door, clamscan",) + first_and_second(
                    root, runs, lambda cache: door_once(build, root, "BIG.ZIP",
                                                        settings(root, chain, database, cache)))]

        clamd, conf = start_clamd(root, database, "local", f"LocalSocket {root}/clamd.sock")
        misses = max(runs, 10)
        costs = []
        # The name at once (the key is then asked after it came), and half
        # a second after the prompt, as a quick caller types it.
        for typing in (0.0, 0.5):
            off, missed = [], []
            for _ in range(misses):
                off.append(door_once(build, root, "SMALL.ZIP", settings(root, chain, database, None, conf),
                                     typing))
                cache = tempfile.mkdtemp(prefix="cache.", dir=root)
                missed.append(door_once(build, root, "SMALL.ZIP", settings(root, chain, database, cache, conf),
                                        typing))
            costs.append((typing, statistics.median(off) * 1000, statistics.median(missed) * 1000))
        work = os.path.join(root, "by-hand")
        hand = timed(["sh", "-c", f"rm -rf {work} && unzip -qq -o {small} -d {work} && "
                                  f"clamdscan -c {conf} --fdpass --no-summary {work}"], misses)

        print(f"64 MiB clean ZIP, first test and the second (kept), medians of {runs}")
        failed = False
        for label, first, second in rows:
            ratio = second / first
            failed = failed or ratio > MAX_RATIO
            print(f"{label:<28}{first * 1000:>8.0f}ms{second * 1000:>8.0f}ms   ratio {ratio:.3f}"
                  f"{'' if ratio <= MAX_RATIO else '  OVER ' + str(MAX_RATIO)}")
        print(f"1 MiB clean ZIP in the door, local clamd, medians of {misses}")
        for typing, off_ms, miss_ms in costs:
            print(f"name typed in {typing:.1f} s: off {off_ms:.0f} ms, a miss {miss_ms:.0f} ms,"
                  f" the miss costs {miss_ms - off_ms:+.0f} ms; a miss is {miss_ms / hand:.2f}x by hand")
        print(f"{'by hand: unzip, clamdscan':<28}{hand:>8.0f}ms")
        if failed:
            sys.exit(1)
    finally:
        if clamd is not None:
            clamd.terminate()
            clamd.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
