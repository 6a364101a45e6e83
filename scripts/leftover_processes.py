#!/usr/bin/env python3
"""Runs a test command and fails when a process it started is still running after it.

Usage: leftover_processes.py COMMAND [ARG...]

The command's processes are found two ways. This script becomes the subreaper of what the
command starts, so a process whose parent ends (a server's workers, a daemon that forked away
from its session) is handed to it rather than to init and stays its descendant. And the command
runs with DRAVO_TEST_RUN=<marker> in its environment, which its processes inherit and keep in
/proc/<pid>/environ (unless a program writes over it, as nginx does for its process titles).

A program that was just ended may take a moment to go, so its processes are looked for again
until none is left or 30 seconds have passed. Each one left is printed as "pid: command line"
and killed; the exit status is then 1 when the command itself passed, else the command's.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def processes():
    """pid -> (parent pid, state) of every process now."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        found[int(pid)] = (int(fields[1]), fields[0])
    return found


def carries(pid, entry):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return entry in f.read().split(b"\0")
    except OSError:
        return False  # gone meanwhile, or another user's


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().rstrip(b"\0").replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def reap():
    """Collects the exit of processes handed to this one that have ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def left_over(marker):
    reap()
    table = processes()
    ours = {os.getpid()}
    while grown := {pid for pid, (parent, _) in table.items() if parent in ours} - ours:
        ours |= grown
    entry = b"DRAVO_TEST_RUN=" + marker.encode()
    left = {}
    for pid, (_, state) in table.items():
        if pid == os.getpid() or state == "Z":
            continue
        if pid in ours or carries(pid, entry):
            left[pid] = command_line(pid) or f"[{pid}]"
    return left


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("leftover_processes: cannot become a subreaper", file=sys.stderr)
        return 2
    marker = f"{os.getpid()}-{time.time_ns()}"
    child = subprocess.Popen(sys.argv[1:], env=dict(os.environ, DRAVO_TEST_RUN=marker))
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda received, _: child.send_signal(received))
    status = child.wait()

    deadline = time.monotonic() + 30
    left = left_over(marker)
    while left and time.monotonic() < deadline:
        time.sleep(0.5)
        left = left_over(marker)
    if not left:
        return status
    print(f"{sys.argv[1]}: these processes it started are still running (now killed):", file=sys.stderr)
    for pid, command in sorted(left.items()):
        print(f"  {pid}: {command}", file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    time.sleep(0.5)
    reap()
    return status or 1


if __name__ == "__main__":
    sys.exit(main())
