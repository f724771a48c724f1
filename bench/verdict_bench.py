#!/usr/bin/env python3
"""Time from the typed file name to the verdict for a 1 MiB clean ZIP,
through the real adapters, with clamscan and with clamdscan side by side.

Usage: bench/verdict_bench.py [path/to/tormali] [runs]   (default: build/tormali, 5)
Needs zip, unzip, ClamAV's clamscan, clamdscan, clamd and sigtool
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

VERDICT = b"viruses in this ZIP file!"
PROMPT = b"want to test: "
CLOSING = b"<Press any key to return to the BBS>"


def make_archive(root):
    data = os.path.join(root, "DATA.BIN")
    with open(data, "wb") as f:
        f.write(os.urandom(1 << 20))  # random: the archive stays 1 MiB
    subprocess.run(["zip", "-q", "-j", os.path.join(root, "files", "BIG.ZIP"), data], check=True)
    os.remove(data)


def start_clamd(root, database):
    conf = os.path.join(root, "clamd.conf")
    sock = os.path.join(root, "clamd.sock")
    with open(conf, "w") as f:
        f.write(f"Foreground yes\nLocalSocket {sock}\nDatabaseDirectory {database}\n"
                f"LogFile {root}/clamd.log\nAlertEncrypted yes\nAlertExceedsMax yes\n")
    clamd = subprocess.Popen(["clamd", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # clamdscan --ping waits for the daemon itself
    subprocess.run(["clamdscan", "-c", conf, "--ping", "30:1"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return clamd, conf


def one_test(binary, root, database, clamd_conf):
    caller, door_end = socket.socketpair()
    env = {"PATH": f"{root}/bin:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}",
           "TORMALI_CLAM_DATABASE": database, "TORMALI_CLAMD_CONF": clamd_conf}
    proc = subprocess.Popen([binary, f"{root}/files"], cwd=root, env=env, pass_fds=(door_end.fileno(),),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    caller.settimeout(120)
    read_until(caller, PROMPT)
    t = time.monotonic()
    caller.sendall(b"BIG.ZIP\r")
    seen = read_until(caller, VERDICT)
    elapsed = time.monotonic() - t
    if b"NO " not in seen:
        raise RuntimeError("the clean archive was not found clean")
    read_until(caller, CLOSING, seen)
    caller.sendall(b" ")
    proc.wait(timeout=30)
    caller.close()
    return elapsed


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix="tormali-verdict-")
    clamd = None
    try:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                       check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(root, "eicar", "clamav")
        make_node(root, "adapters")
        make_archive(root)
        clamd, conf = start_clamd(root, database)
        rows = []
        for label, clamd_conf in (("clamscan", ""), ("clamdscan (clamd running)", conf)):
            times = [one_test(binary, root, database, clamd_conf) for _ in range(runs)]
            rows.append((label, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
        print(f"file name to verdict, 1 MiB clean ZIP, {runs} runs each")
        print(f"{'scanner':<28}{'median':>10}{'min':>10}{'max':>10}")
        for label, median, low, high in rows:
            print(f"{label:<28}{median:>8.0f}ms{low:>8.0f}ms{high:>8.0f}ms")
    finally:
        if clamd is not None:
            clamd.terminate()
            clamd.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
