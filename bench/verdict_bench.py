#!/usr/bin/env python3
"""Time from the typed file name to the verdict for a 1 MiB clean ZIP,
through the real adapters: with clamscan, with a local clamd (the canaries
sent with every scan, or remembered in the adapters' private cache), and with
a clamd on TCP that gets the files streamed; then the same unzip and
clamdscan run by hand, and what the canaries add to a scan.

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


def start_clamd(root, database, name, listen):
    conf = os.path.join(root, f"{name}.conf")
    with open(conf, "w") as f:
        f.write(f"Foreground yes\n{listen}\nDatabaseDirectory {database}\n"
                f"LogFile {root}/{name}.log\nAlertEncrypted yes\nAlertExceedsMax yes\n")
    clamd = subprocess.Popen(["clamd", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # clamdscan --ping waits for the daemon itself
    subprocess.run(["clamdscan", "-c", conf, "--ping", "30:1"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return clamd, conf


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(command, runs, env=None):
    """Median milliseconds of a command run runs times."""
    times = []
    for _ in range(runs):
        t = time.monotonic()
        subprocess.run(command, check=False, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.monotonic() - t)
    return statistics.median(times) * 1000


def one_test(binary, root, database, clamd_conf, home):
    caller, door_end = socket.socketpair()
    env = {"PATH": f"{root}/bin:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}",
           "TORMALI_CLAM_DATABASE": database, "TORMALI_CLAMD_CONF": clamd_conf,
           "TORMALI_ADAPTERS_CONF": "/dev/null", "TORMALI_CACHE": "off"}
    if home:
        env["HOME"] = home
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


def canary_costs(root, conf, runs, binary):
    """Milliseconds the canaries add to a scan by the test chain's
    tormali-scan (beside the door) with a local clamd: sent with every scan
    (no private cache) against trusted from the cache."""
    scan = os.path.join(os.path.dirname(binary), "tormali-scan")
    work = os.path.join(root, "unpacked")
    subprocess.run(["unzip", "-qq", os.path.join(root, "files", "BIG.ZIP"), "-d", work], check=True)
    home = os.path.join(root, "canary-home")
    os.mkdir(home, 0o700)
    base = {"PATH": "/usr/bin:/bin", "TORMALI_CLAMD_CONF": conf, "TORMALI_CLAM_DATABASE": "/nonexistent"}
    subprocess.run([scan, work], env=dict(base, HOME=home), check=True, stderr=subprocess.DEVNULL)
    return (timed([scan, work], runs, env=base) - timed([scan, work], runs, env=dict(base, HOME=home)))


def by_hand(root, conf, remote_conf, runs):
    """The same unzip and clamdscan the adapters run, typed by hand."""
    work = os.path.join(root, "by-hand")
    archive = os.path.join(root, "files", "BIG.ZIP")
    unzip = f"rm -rf {work} && unzip -qq -o {archive} -d {work}"
    return (timed(["sh", "-c", f"{unzip} && clamdscan -c {conf} --fdpass --no-summary {work}"], runs),
            timed(["sh", "-c", f"{unzip} && clamdscan -c {remote_conf} --stream --no-summary {work}"], runs))


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    root = tempfile.mkdtemp(prefix="tormali-verdict-")
    daemons = []
    try:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                       check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(root, "eicar", "clamav")
        make_node(root, "adapters")
        make_archive(root)
        home = os.path.join(root, "home")
        os.mkdir(home, 0o700)
        clamd, conf = start_clamd(root, database, "local", f"LocalSocket {root}/clamd.sock")
        daemons.append(clamd)
        clamd, remote_conf = start_clamd(root, database, "remote",
                                         f"TCPSocket {free_port()}\nTCPAddr 127.0.0.1")
        daemons.append(clamd)
        rows = []
        # No HOME: no private cache, the canaries go with every scan.
        for label, clamd_conf, cache in (("clamscan", "", None),
                                         ("local clamd, canaries each time", conf, None),
                                         ("local clamd, canaries cached", conf, home),
                                         ("remote clamd (streamed), cached", remote_conf, home)):
            times = [one_test(binary, root, database, clamd_conf, cache) for _ in range(runs)]
            rows.append((label, statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))
        local_hand, remote_hand = by_hand(root, conf, remote_conf, max(runs, 10))
        canaries = canary_costs(root, conf, max(runs, 10), binary)
        print(f"file name to verdict, 1 MiB clean ZIP, {runs} runs each")
        print(f"{'scanner':<36}{'median':>10}{'min':>10}{'max':>10}")
        for label, median, low, high in rows:
            print(f"{label:<36}{median:>8.0f}ms{low:>8.0f}ms{high:>8.0f}ms")
        print(f"{'by hand: unzip, clamdscan --fdpass':<36}{local_hand:>8.0f}ms")
        print(f"{'by hand: unzip, clamdscan --stream':<36}{remote_hand:>8.0f}ms")
        print(f"canaries: {canaries:.1f} ms more for a scan that sends them (medians)")
    finally:
        for clamd in daemons:
            clamd.terminate()
            clamd.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
