"""A node for the benchmarks: TORMALI.CFG, the drop files of a remote ANSI
caller on COM1, a work directory, a file area and the tools on PATH; or an
installed tree of the build, whose adapters the door finds on PATH as the
guide sets it up."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_node(root, tools):
    """tools: "stubs" (programs that only exit 0), "adapters" (links to the
    real tools behind tools/) or "installed" (none in bin/: the caller puts
    an installed tree's adapters on PATH, see install_tree)."""
    for name in ("drop", "work", "files", "bin"):
        os.mkdir(os.path.join(root, name))
    with open(os.path.join(root, "TORMALI.CFG"), "w") as f:
        f.write(f"{root}/drop\n{root}/work\n0\n")
    with open(os.path.join(root, "drop", "DORINFO1.DEF"), "w") as f:
        f.write("BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n"
                "BENCH\r\nCALLER\r\nHERE\r\n1\r\n100\r\n60\r\n")
    for tool in ("pkunzip", "arj", "scan") if tools != "installed" else ():
        path = os.path.join(root, "bin", tool)
        if tools == "adapters":
            os.symlink(os.path.join(ROOT, "tools", tool), path)
        else:
            with open(path, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(path, 0o755)


def install_tree(build_dir, prefix):
    """Installs the build in build_dir under prefix, as cmake --install
    does for a sysop; answers the directory of its adapters, which the
    guide puts on the door's PATH."""
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(prefix, "libexec", "tormali")


def read_until(sock, needle, seen=b""):
    """Reads from the caller's end until needle has arrived."""
    while needle not in seen:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("connection ended before " + repr(needle))
        seen += chunk
    return seen
