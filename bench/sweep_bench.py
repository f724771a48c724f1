#!/usr/bin/env python3
"""A sweep of a file area (tormali-check -r): at -j1 and -j8, a second
sweep with the same signatures served from kept verdicts, and clamd's own
sweep (clamdscan --multiscan --fdpass) over the same area, with what each
says of the archives clamd reads itself and cannot see into: EICAR in a
ZIP locked with a password inside a ZIP, and in an ARJ locked with a
password.

Usage: bench/sweep_bench.py [path/to/tormali-check] [files] [KiB each]
       (default: build/tormali-check, 100, 1024)
Needs zip, arj, unzip, ClamAV's clamd, clamdscan and sigtool
(tools/install-packages).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from check_bench import PARALLEL, ROOT, check_env, start_clamd

EICAR = rb"X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"


def make_area(root, count, size):
    """count ZIPs each holding size bytes of random data (so they stay that
    big), every one different."""
    area = os.path.join(root, "area")
    os.mkdir(area)
    member = os.path.join(root, "DATA.BIN")
    for n in range(count):
        with open(member, "wb") as f:
            f.write(os.urandom(size))
        subprocess.run(["zip", "-q", "-j", os.path.join(area, f"UP{n:04d}.ZIP"), member], check=True)
    os.remove(member)
    return area


def add_hidden(root, area):
    """Archives whose EICAR only a full extraction reaches; their names."""
    work = os.path.join(root, "hidden")
    os.mkdir(work)
    with open(os.path.join(work, "EICAR.COM"), "wb") as f:
        f.write(EICAR)
    subprocess.run(["zip", "-q", "-P", "secret", "LOCKED.ZIP", "EICAR.COM"], cwd=work, check=True)
    subprocess.run(["zip", "-q", os.path.join(area, "NESTED.ZIP"), "LOCKED.ZIP"], cwd=work, check=True)
    subprocess.run(["arj", "a", "-gsecret", "-y", os.path.join(area, "LOCKED.ARJ"), "EICAR.COM"], cwd=work,
                   check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(work)
    return ["NESTED.ZIP", "LOCKED.ARJ"]


def timed(command, env=None):
    """Seconds a command takes, and its standard output."""
    start = time.monotonic()
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    return time.monotonic() - start, done.stdout.decode(errors="replace")


def verdicts(output):
    """The verdict of each file a --json sweep names."""
    found = {}
    for line in output.splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if "archive" in record:
            found[os.path.basename(record["archive"])] = record.get("verdict")
    return found


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali-check")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    size = (int(sys.argv[3]) if len(sys.argv) > 3 else 1024) * 1024
    root = tempfile.mkdtemp(prefix="tormali-sweep-bench-")
    clamd = None
    try:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                       check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(root, "eicar", "clamav")
        # Signatures just changed are not trusted to key a kept verdict (the
        # daemon may not have loaded them yet): these are an hour old.
        for name in os.listdir(database):
            past = time.time() - 3600
            os.utime(os.path.join(database, name), (past, past))
        area = make_area(root, count, size)
        hidden = add_hidden(root, area)
        clamd, conf = start_clamd(root, database)
        env = check_env(binary, root, conf, database)
        env["XDG_CACHE_HOME"] = os.path.join(root, "cache")
        off = dict(env, TORMALI_CACHE="off")
        sweep = [binary, "--json", "-r", area]
        timed([binary, "-r", area], off)  # the daemon's first answers and the trust note
        one, _ = timed(sweep[:1] + ["-j", "1"] + sweep[1:], off)
        many, ours = timed(sweep[:1] + ["-j", str(PARALLEL)] + sweep[1:], off)
        first, _ = timed(sweep, env)
        second, _ = timed(sweep, env)
        clamd_time, clamd_out = timed(["clamdscan", "-c", conf, "--multiscan", "--fdpass", area])
        files = count + len(hidden)
        ours_said = verdicts(ours)
        print(f"{files} files ({count} clean ZIPs of {size // 1024} KiB, {len(hidden)} hiding EICAR), "
              f"one clamd on a unix socket, {os.cpu_count()} cores")
        print(f"{'':<48}{'seconds':>9}{'files/s':>9}")
        for label, seconds in ((f"tormali-check -r -j1", one), (f"tormali-check -r -j{PARALLEL}", many),
                               ("kept verdicts on: first sweep", first),
                               ("kept verdicts on: second sweep", second),
                               ("clamdscan --multiscan --fdpass", clamd_time)):
            print(f"{label:<48}{seconds:>9.2f}{files / seconds:>9.1f}")
        print(f"-j{PARALLEL} against -j1: {one / many:.2f}x; second sweep against first: {second / first:.2f}")
        for name in hidden:
            # clamdscan names only what it found something in.
            theirs = next((line.split(": ", 1)[1] for line in clamd_out.splitlines()
                           if line.startswith(os.path.join(area, name) + ":")), "OK")
            print(f"{name}: tormali-check {ours_said.get(name, '?')}, clamdscan {theirs}")
    finally:
        if clamd is not None:
            clamd.terminate()
            clamd.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
