#!/usr/bin/env python3
"""Time from the typed file name to the verdict for a 1 MiB clean ZIP and a
1 MiB clean ARJ, through an installed tree of the build whose adapters the
door finds on PATH (as the guide sets a node up): with clamscan, with a
local clamd (the canaries remembered in the adapters' private cache, or
sent with every scan) and with a clamd on TCP that gets the files
streamed; and once more with a local clamd, the adapters linked into the
node directory as docs/examples/make-node does. Beside each, the same
extractor and scanner typed by hand (unzip or arj x, then clamdscan
--fdpass, clamdscan --stream or clamscan with the same database), run in
the same rounds so that the machine's ups and downs fall on both, and the
ratios of the medians and of the fastest runs (what is left when nothing
else on the machine got in the way); the programs one door
test starts (successful execve under strace -f); and tormali-check against
a shell loop of unzip and clamdscan --fdpass over 200 small uploads, one
at a time and 8 at a time (bench/check_bench.py).

Usage: bench/verdict_bench.py [path/to/build/tormali] [runs]   (default: build/tormali, 61)
Needs zip, unzip, arj, ClamAV's clamscan, clamdscan, clamd and sigtool, and
strace (tools/install-packages).
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from bench_node import ROOT, install_tree, make_node, read_until
from check_bench import PARALLEL, upload_rates

PROMPT = b"want to test: "
CLOSING = b"<Press any key to return to the BBS>"
UPLOADS = 200


def make_archives(root):
    """BIG.ZIP and BIG.ARJ in the file area, each of one 1 MiB random
    member, so that neither packs smaller."""
    data = os.path.join(root, "DATA.BIN")
    with open(data, "wb") as f:
        f.write(os.urandom(1 << 20))
    files = os.path.join(root, "files")
    subprocess.run(["zip", "-q", "-j", os.path.join(files, "BIG.ZIP"), data], check=True)
    subprocess.run(["arj", "a", "-y", "-e", os.path.join(files, "BIG.ARJ"), data], check=True,
                   stdout=subprocess.DEVNULL)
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


class Node:
    """The node, the installed tree and the signatures every door test uses."""

    def __init__(self, root, binary, database):
        self.root = root
        self.database = database
        prefix = os.path.join(root, "prefix")
        self.adapters = install_tree(os.path.dirname(binary), prefix)
        self.door = os.path.join(prefix, "bin", "tormali")
        self.check = os.path.join(prefix, "bin", "tormali-check")

    def link_adapters(self, linked):
        """Links the adapters into the node directory, as make-node does
        (the door looks there before PATH), or takes the links away."""
        for tool in ("pkunzip", "arj", "unpack", "scan"):
            path = os.path.join(self.root, tool)
            if linked:
                os.symlink(os.path.join(self.adapters, tool), path)
            elif os.path.lexists(path):
                os.remove(path)

    def env(self, door_end, clamd_conf, home):
        env = {"PATH": f"{self.adapters}:/usr/bin:/bin", "DOOR_COM1": f"fd:{door_end.fileno()}",
               "TORMALI_CLAM_DATABASE": self.database, "TORMALI_CLAMD_CONF": clamd_conf,
               # Every test a real one: no kept verdict served.
               "TORMALI_CACHE": "off"}
        if home:
            env["HOME"] = home
        return env

    def one_test(self, name, clamd_conf, home, wrapper=()):
        """Seconds from the typed name to the verdict of one door test."""
        caller, door_end = socket.socketpair()
        proc = subprocess.Popen([*wrapper, self.door, f"{self.root}/files"], cwd=self.root,
                                env=self.env(door_end, clamd_conf, home), pass_fds=(door_end.fileno(),),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        door_end.close()
        caller.settimeout(120)
        read_until(caller, PROMPT)
        verdict = f"viruses in this {name.rsplit('.', 1)[1]} file!".encode()
        t = time.monotonic()
        self.sent = time.time()
        caller.sendall(name.encode() + b"\r")
        seen = read_until(caller, verdict)
        elapsed = time.monotonic() - t
        if b"NO " not in seen:
            raise RuntimeError(f"the clean {name} was not found clean")
        read_until(caller, CLOSING, seen)
        caller.sendall(b" ")
        proc.wait(timeout=30)
        caller.close()
        return elapsed

    def programs(self, name, clamd_conf, home):
        """The programs one door test runs from the typed name on, in
        order: each successful execve under strace -f."""
        trace = os.path.join(self.root, "execve.trace")
        self.one_test(name, clamd_conf, home,
                      ("strace", "-f", "-qq", "-ttt", "-e", "trace=execve", "-o", trace))
        started = []
        with open(trace) as f:
            lines = f.read().splitlines()
        pending = {}
        for line in lines:
            pid, when, call = line.split(None, 2)
            if call.startswith("execve(") and "<unfinished" in call:
                pending[pid] = (when, call)
                continue
            if "execve resumed" in call:
                when, first = pending.pop(pid, (when, ""))
                call = first + call
            if call.startswith("execve(") and call.rstrip().endswith("= 0") and float(when) > self.sent:
                started.append(os.path.basename(call.split('"', 2)[1]))
        return started


def hand_commands(root, archive, extract, conf, remote_conf, database):
    """The extractor and the scanner the adapters run, typed by hand: one
    command each with clamdscan --fdpass, clamdscan --stream and clamscan."""
    work = os.path.join(root, "by-hand")
    unpack = f"rm -rf {work} && mkdir {work} && {extract(archive, work)}"
    scanners = {"fdpass": f"clamdscan -c {conf} --fdpass --no-summary {work}",
                "stream": f"clamdscan -c {remote_conf} --stream --no-summary {work}",
                "clamscan": f"clamscan -d {database} --no-summary -r {work}"}
    return {key: ["sh", "-c", f"{unpack} && {scan}"] for key, scan in scanners.items()}


def once(command):
    """Seconds one run of a command takes."""
    t = time.monotonic()
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - t


def timed(command, runs):
    """Median milliseconds of a command run runs times."""
    return statistics.median(once(command) for _ in range(runs)) * 1000


EXTRACTORS = {
    "ZIP": ("BIG.ZIP", lambda archive, work: f"unzip -qq -o {archive} -d {work}", "unzip"),
    "ARJ": ("BIG.ARJ", lambda archive, work: f"arj x -y {archive} {work}/ >/dev/null", "arj x"),
}


def main():
    binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build", "tormali")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 61
    root = tempfile.mkdtemp(prefix="tormali-verdict-")
    daemons = []
    try:
        subprocess.run(["sh", os.path.join(ROOT, "tools", "make-eicar-db"), os.path.join(root, "eicar")],
                       check=True, stdout=subprocess.DEVNULL)
        database = os.path.join(root, "eicar", "clamav")
        make_node(root, "installed")
        make_archives(root)
        node = Node(root, binary, database)
        home = os.path.join(root, "home")
        os.mkdir(home, 0o700)
        clamd, conf = start_clamd(root, database, "local", f"LocalSocket {root}/clamd.sock")
        daemons.append(clamd)
        clamd, remote_conf = start_clamd(root, database, "remote",
                                         f"TCPSocket {free_port()}\nTCPAddr 127.0.0.1")
        daemons.append(clamd)
        # Each door row, its scanner and cache, and the row typed by hand it
        # is held against. No HOME: no private cache, the canaries go with
        # every scan.
        scanners = (("clamscan", "", home, "clamscan", False),
                    ("local clamd, canaries cached", conf, home, "fdpass", False),
                    ("local clamd, canaries each time", conf, None, "fdpass", False),
                    ("remote clamd (streamed), cached", remote_conf, home, "stream", False),
                    ("local clamd, cached, node links", conf, home, "fdpass", True))
        hand_names = {"fdpass": "clamdscan --fdpass", "stream": "clamdscan --stream",
                      "clamscan": "clamscan"}
        tables = []
        for kind, (name, extract, tool) in EXTRACTORS.items():
            archive = os.path.join(root, "files", name)
            node.one_test(name, conf, home)  # the canaries' note made once
            hand_runs = hand_commands(root, archive, extract, conf, remote_conf, database)
            door_times = {label: [] for label, *_ in scanners}
            hand_times = {key: [] for key in hand_runs}
            # Round by round, every door row and every hand row once: what
            # the machine does meanwhile falls on both sides alike.
            for _ in range(runs):
                for label, clamd_conf, cache, hand, linked in scanners:
                    node.link_adapters(linked)
                    door_times[label].append(node.one_test(name, clamd_conf, cache))
                    node.link_adapters(False)
                for key, command in hand_runs.items():
                    hand_times[key].append(once(command))
            rows = [(label, statistics.median(door_times[label]) * 1000, min(door_times[label]) * 1000,
                     max(door_times[label]) * 1000, hand) for label, _, _, hand, _ in scanners]
            hand = {key: (statistics.median(times) * 1000, min(times) * 1000)
                    for key, times in hand_times.items()}
            started = node.programs(name, conf, home)
            tables.append((kind, tool, rows, hand, started))
        os.mkdir(os.path.join(root, "uploads"))
        rates = upload_rates(node.check, os.path.join(root, "uploads"), UPLOADS, False)

        load = os.getloadavg()[0]
        print(f"file name to verdict, 1 MiB clean archive, {runs} runs each; "
              f"{os.cpu_count()} cores, load {load:.1f}")
        for kind, tool, rows, hand, started in tables:
            print(f"\n{kind:<36}{'median':>9}{'min':>8}{'max':>8}{'by hand':>9}{'ratio':>8}"
                  f"{'of mins':>9}")
            for label, median, low, high, key in rows:
                hand_median, hand_min = hand[key]
                print(f"{label:<36}{median:>7.1f}ms{low:>6.1f}ms{high:>6.1f}ms"
                      f"{hand_median:>7.1f}ms{median / hand_median:>7.2f}x{low / hand_min:>8.2f}x")
            for key, (ms, low) in hand.items():
                print(f"{f'by hand: {tool}, {hand_names[key]}':<36}{ms:>7.1f}ms{low:>6.1f}ms")
            print(f"programs started from the typed name on: {len(started)} ({', '.join(started)})")
        print(f"\ntormali-check, {UPLOADS} clean ZIPs of a few KiB, one clamd on a unix socket")
        print(f"{'hand loop: unzip, clamdscan --fdpass':<44}{rates['hand_one']:>7.1f} files/s")
        print(f"{'tormali-check, one call per file':<44}{rates['check_one']:>7.1f} files/s"
              f"{rates['check_one'] / rates['hand_one']:>7.2f}x")
        print(f"{f'hand loop, {PARALLEL} at a time':<44}{rates['hand_many']:>7.1f} files/s")
        print(f"{f'tormali-check, {PARALLEL} calls at a time':<44}{rates['check_many']:>7.1f} files/s"
              f"{rates['check_many'] / rates['hand_many']:>7.2f}x")
    finally:
        for clamd in daemons:
            clamd.terminate()
            clamd.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
