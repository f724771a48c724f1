#!/usr/bin/env python3
"""tormali-check against a hand loop: 200 small clean ZIP uploads (a few KiB
each), each tested by its own tormali-check call as a BBS's upload event
makes it, one at a time and 8 at a time, beside a shell loop of unzip and
clamdscan --fdpass over the same files; then a sweep of them all
(tormali-check -r) with -j1 and -j8. One clamd of the bench's own on a unix
socket in a temporary directory, with the EICAR database of
tools/make-eicar-db, is started and stopped by the bench.

Usage: bench/check_bench.py [path/to/tormali-check] [files]
       (default: build/tormali-check, 200)
Needs zip, unzip, ClamAV's clamd, clamdscan and sigtool (tools/install-packages).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PARALLEL = 8


def make_uploads(root, count):
    """count ZIPs of a few KiB each, every one different."""
    area = os.path.join(root, "area")
    os.mkdir(area)
    member_dir = os.path.join(root, "member")
    os.mkdir(member_dir)
    for n in range(count):
        member = os.path.join(member_dir, "README.TXT")
        with open(member, "w") as f:
            f.write("".join(f"upload {n} line {line}: nothing to see here\n" for line in range(120)))
        with open(os.path.join(member_dir, "DATA.BIN"), "wb") as f:
            f.write(os.urandom(2048))
        subprocess.run(["zip", "-q", "-j", os.path.join(area, f"UP{n:04d}.ZIP"), member,
                        os.path.join(member_dir, "DATA.BIN")], check=True)
    shutil.rmtree(member_dir)
    return area, sorted(os.path.join(area, name) for name in os.listdir(area))


def start_clamd(root, database):
    conf = os.path.join(root, "clamd.conf")
    with open(conf, "w") as f:
        f.write(f"Foreground yes\nLocalSocket {root}/clamd.sock\nDatabaseDirectory {database}\n"
                f"LogFile {root}/clamd.log\nAlertEncrypted yes\nAlertExceedsMax yes\n"
                f"MaxThreads {max(os.cpu_count() or 1, 12)}\n")
    clamd = subprocess.Popen(["clamd", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # clamdscan --ping waits for the daemon itself
    subprocess.run(["clamdscan", "-c", conf, "--ping", "30:1"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return clamd, conf


def rate(command, files, env=None):
    """Files a second for a command that tests them all; it must end 0."""
    start = time.monotonic()
    subprocess.run(command, check=True, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return files / (time.monotonic() - start)


def hand_loops(root, conf, uploads):
    """unzip then clamdscan --fdpass per file, by a shell loop and by 8 such
    loops side by side; each file in a fresh directory removed after."""
    one = ('d=$(mktemp -d "$W/hand.XXXXXX") && unzip -qq "$1" -d "$d" && '
           'clamdscan -c "$C" --fdpass --no-summary --quiet "$d"; s=$?; rm -rf "$d"; exit $s')
    env = dict(os.environ, W=root, C=conf)
    loop = ["sh", "-c", f'for f do sh -c \'{one}\' sh "$f" || exit 1; done', "sh"] + uploads
    each = ["xargs", "-0", "-n", "1", "-P", str(PARALLEL), "sh", "-c", one, "sh"]
    listing = "\0".join(uploads).encode()
    serial = rate(loop, len(uploads), env)
    start = time.monotonic()
    subprocess.run(each, input=listing, check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return serial, len(uploads) / (time.monotonic() - start)


def check_env(binary, root, conf, database):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TORMALI_")}
    env.update({"TORMALI_ADAPTERS_CONF": "/dev/null", "TORMALI_CLAMD_CONF": conf,
                "TORMALI_CLAM_DATABASE": database,
                "TORMALI_CHECK_RECORD": os.path.join(root, "record.jsonl"), "TORMALI_CACHE": "off",
                "TMPDIR": os.path.join(root, "tmp"), "XDG_RUNTIME_DIR": os.path.join(root, "runtime")})
    # A build directory's programs lie beside tormali-check; an installed
    # tree's adapters find theirs themselves.
    unpack = os.path.join(os.path.dirname(binary), "tormali-unpack")
    if os.path.exists(unpack):
        env["TORMALI_UNPACK"] = unpack
    os.makedirs(env["TMPDIR"], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def check_calls(binary, env, uploads):
    """One tormali-check call per file, one at a time and 8 at a time."""
    loop = ["sh", "-c", 'b=$1; shift; for f do "$b" -- "$f" || exit 1; done', "sh", binary] + uploads
    serial = rate(loop, len(uploads), env)
    start = time.monotonic()
    subprocess.run(["xargs", "-0", "-n", "1", "-P", str(PARALLEL), binary, "--"],
                   input="\0".join(uploads).encode(), check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return serial, len(uploads) / (time.monotonic() - start)


def upload_rates(binary, root, count, sweeps):
    """Files a second: the hand loop and tormali-check, one at a time and
    PARALLEL at a time, on count uploads under root; with sweeps, -r with
    -j1 and -jPARALLEL too. Starts and stops a clamd of its own."""
    subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                   check=True, stdout=subprocess.DEVNULL)
    database = os.path.join(root, "eicar", "clamav")
    area, uploads = make_uploads(root, count)
    clamd, conf = start_clamd(root, database)
    try:
        env = check_env(binary, root, conf, database)
        # The daemon's first answers and the canaries' trust note are no
        # part of what is measured.
        subprocess.run([binary, uploads[0]], check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        rates = {}
        rates["hand_one"], rates["hand_many"] = hand_loops(root, conf, uploads)
        rates["check_one"], rates["check_many"] = check_calls(binary, env, uploads)
        if sweeps:
            rates["sweep_one"] = rate([binary, "-j", "1", "-r", area], count, env)
            rates["sweep_many"] = rate([binary, "-j", str(PARALLEL), "-r", area], count, env)
        return rates
    finally:
        clamd.terminate()
        clamd.wait()


def print_rates(count, rates):
    print(f"{count} clean ZIPs of a few KiB, one clamd on a unix socket, {os.cpu_count()} cores")
    print(f"{'':<44}{'files/s':>9}{'ratio':>8}")
    print(f"{'hand loop: unzip, clamdscan --fdpass':<44}{rates['hand_one']:>9.1f}")
    print(f"{'tormali-check, one call per file':<44}{rates['check_one']:>9.1f}"
          f"{rates['check_one'] / rates['hand_one']:>7.2f}x")
    print(f"{f'hand loop, {PARALLEL} at a time':<44}{rates['hand_many']:>9.1f}")
    print(f"{f'tormali-check, {PARALLEL} calls at a time':<44}{rates['check_many']:>9.1f}"
          f"{rates['check_many'] / rates['hand_many']:>7.2f}x")
    if "sweep_one" in rates:
        print(f"{'tormali-check -r -j1':<44}{rates['sweep_one']:>9.1f}")
        print(f"{f'tormali-check -r -j{PARALLEL}':<44}{rates['sweep_many']:>9.1f}"
              f"{rates['sweep_many'] / rates['sweep_one']:>7.2f}x -j1")


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali-check")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    root = tempfile.mkdtemp(prefix="tormali-check-bench-")
    try:
        print_rates(count, upload_rates(binary, root, count, True))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
