#!/usr/bin/env python3
"""Usage: leftovers.py NAME=VALUE

Lists the processes whose environment holds NAME=VALUE (this one and its ancestors left out),
once they have had a few seconds to end by themselves; names and ends those still running
(SIGTERM, then SIGKILL) and exits 1 when there were any. The test command marks its run so and
calls this after its last stage: a process left running then outlived the test that started it.
"""
import os
import signal
import sys
import time


def ancestors():
    out, pid = set(), os.getpid()
    while pid > 1:
        out.add(pid)
        try:
            with open(f"/proc/{pid}/stat") as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return out


def marked(entry, skip):
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in skip:
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                env = b"\0" + f.read()
            if entry not in env:
                continue
            with open(f"/proc/{name}/cmdline", "rb") as f:
                out[int(name)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # gone meanwhile, or not ours to read
    return out


def running_after(entry, skip, seconds):
    until = time.monotonic() + seconds
    while True:
        left = marked(entry, skip)
        if not left or time.monotonic() >= until:
            return left
        time.sleep(0.1)


def main():
    if len(sys.argv) != 2 or "=" not in sys.argv[1]:
        sys.exit(__doc__)
    entry = b"\0" + sys.argv[1].encode() + b"\0"
    skip = ancestors()
    left = running_after(entry, skip, 5)
    if not left:
        return 0
    print(f"{len(left)} processes of the test run are still running:", file=sys.stderr)
    for pid, cmd in sorted(left.items()):
        print(f"  {pid} {cmd}", file=sys.stderr)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in left:
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        left = running_after(entry, skip, 3)
        if not left:
            break
    if left:
        print(f"{len(left)} of them would not end", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
