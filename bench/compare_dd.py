#!/usr/bin/env python3
"""Times padout's unlimited fill against dd writing the same bytes into the
same file system, and prints medians and ratios.

    bench/compare_dd.py BUILD_DIR [--size MiB] [--runs N] [--dir DIR | --ext4]

Each round runs every command once, so the commands are interleaved:
  padout            in a pseudo-terminal whose screen is read, the frames
                    that redraw the count counted on the terminal side;
  padout /S         quiet, in a pseudo-terminal;
  padout >/dev/null standard output redirected;
  dd bs=512, dd bs=1M from /dev/zero.
Every figure is wall seconds with the process's user and system seconds.
Without --dir a tmpfs is mounted for the run (root only); --ext4 makes an
ext4 file system in an image file, loop-mounted (root only), and adds a
syncfs to each command's time, so that the disk is the limit.
"""
import argparse
import ctypes
import os
import pty
import re
import statistics
import subprocess
import sys
import tempfile
import time

# A frame that redraws the count moves the cursor to row 5 first.
COUNT_ROW_MOVE = re.compile(rb"\x1b\[5;\d+H")
# The start-up question for the cursor's place, answered as a terminal would.
CURSOR_QUERY = b"\x1b[6n"
LIBC = ctypes.CDLL(None, use_errno=True)


def mount(source, target, fstype, options):
    return LIBC.mount(source.encode(), target.encode(), fstype.encode(), 0,
                      options.encode()) == 0


def make_tmpfs(size_mib):
    target = tempfile.mkdtemp(prefix="padout-bench-")
    if not mount("tmpfs", target, "tmpfs", f"size={size_mib + 64}m"):
        os.rmdir(target)
        return None, None
    return target, lambda: (LIBC.umount(target.encode()), os.rmdir(target))


def make_ext4(size_mib):
    work = tempfile.mkdtemp(prefix="padout-bench-", dir="/var/tmp")
    image = os.path.join(work, "ext4.img")
    target = os.path.join(work, "mnt")
    os.mkdir(target)
    with open(image, "wb") as out:
        out.truncate((size_mib + 128) << 20)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    subprocess.run(["mount", "-o", "loop", image, target], check=True)

    def remove():
        subprocess.run(["umount", target], check=True)
        os.unlink(image)
        os.rmdir(target)
        os.rmdir(work)
    return target, remove


def clear(directory):
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            os.unlink(path)


def sync_fs(directory):
    fd = os.open(directory, os.O_RDONLY)
    try:
        LIBC.syncfs(fd)
    finally:
        os.close(fd)


class Outcome:
    def __init__(self, seconds, status, usage, frames=0):
        self.seconds = seconds
        self.status = status
        self.user = usage.ru_utime
        self.system = usage.ru_stime
        self.peak = usage.ru_maxrss
        self.frames = frames


def run_in_pty(argv, env, cwd):
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    frames = 0
    tail = b""
    while True:
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError:
            break
        if not chunk:
            break
        if CURSOR_QUERY in chunk:
            os.write(fd, b"\x1b[1;1R")
        # A move split between two reads is counted once.
        text = tail + chunk
        frames += len(COUNT_ROW_MOVE.findall(text))
        cut = text.rfind(b"\x1b")
        tail = text[cut:] if cut >= 0 and len(text) - cut < 12 else b""
        if tail:
            frames -= len(COUNT_ROW_MOVE.findall(tail))
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(fd)
    return Outcome(seconds, os.waitstatus_to_exitcode(status), usage, frames)


def run_plain(argv, env, cwd):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=null,
                                   stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    return Outcome(time.perf_counter() - start, os.waitstatus_to_exitcode(status), usage)


def with_sync(outcome, directory, syncing):
    if syncing:
        start = time.perf_counter()
        sync_fs(directory)
        outcome.seconds += time.perf_counter() - start
    return outcome


def time_dd(directory, block, count, syncing):
    argv = ["/usr/bin/dd", "if=/dev/zero", f"of={directory}/dd.out", f"bs={block}",
            f"count={count}", "status=none"]
    outcome = with_sync(run_plain(argv, None, directory), directory, syncing)
    if outcome.status != 0:
        sys.exit(f"dd ended with {outcome.status}")
    clear(directory)
    return outcome


def padout_run(binary, directory, size_bytes, mode, syncing):
    env = {"PATH": "/usr/bin:/bin", "TERM": os.environ.get("TERM", "xterm"),
           "PADOUT_DRIVES": f"C={directory}:{size_bytes}"}
    argv = [binary] + (["/S"] if mode == "quiet" else [])
    runner = run_plain if mode == "redirected" else run_in_pty
    outcome = with_sync(runner(argv, env, directory), directory, syncing)
    written = os.path.getsize(os.path.join(directory, "FILL$$$$.UP"))
    clear(directory)
    if outcome.status != 0 or written != size_bytes:
        sys.exit(f"padout ended with {outcome.status} after {written} of {size_bytes} bytes")
    return outcome


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=1024, help="MiB to write")
    parser.add_argument("--runs", type=int, default=5)
    place = parser.add_mutually_exclusive_group()
    place.add_argument("--dir", help="a directory on the file system to measure")
    place.add_argument("--ext4", action="store_true", help="a loop-mounted ext4 image")
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "padout"))
    size = args.size << 20

    remove = None
    if args.dir:
        directory, where = args.dir, args.dir
    elif args.ext4:
        (directory, remove), where = make_ext4(args.size), "ext4 in a loop-mounted image"
    else:
        (directory, remove), where = make_tmpfs(args.size), "tmpfs"
    if directory is None:
        sys.exit("cannot mount a tmpfs here; give --dir on a file system with room")
    syncing = args.ext4
    commands = {
        "padout": lambda: padout_run(binary, directory, size, "terminal", syncing),
        "padout /S": lambda: padout_run(binary, directory, size, "quiet", syncing),
        "padout >/dev/null": lambda: padout_run(binary, directory, size, "redirected",
                                                syncing),
        "dd bs=512": lambda: time_dd(directory, 512, size // 512, syncing),
        "dd bs=1M": lambda: time_dd(directory, "1M", size >> 20, syncing),
    }
    try:
        rows = {name: [] for name in commands}
        for _ in range(args.runs):
            for name, command in commands.items():
                rows[name].append(command())
        small_peak = padout_run(binary, directory, 1 << 20, "terminal", False).peak
        large_peak = padout_run(binary, directory, size, "terminal", False).peak
    finally:
        if remove:
            remove()

    def median(name, field):
        return statistics.median(getattr(outcome, field) for outcome in rows[name])

    print(f"{args.size} MiB, medians of {args.runs} interleaved runs, on {where}")
    print(f"  {'command':20s} {'wall':>8s} {'user':>7s} {'system':>7s}"
          f" {'/ dd 1M':>8s} {'/ dd 512':>8s}")
    reference = median("dd bs=1M", "seconds")
    slow_reference = median("dd bs=512", "seconds")
    for name in rows:
        wall = median(name, "seconds")
        print(f"  {name:20s} {wall:8.3f} {median(name, 'user'):7.3f}"
              f" {median(name, 'system'):7.3f} {wall / reference:8.2f}"
              f" {wall / slow_reference:8.2f}")
    frames = median("padout", "frames")
    rate = frames / median("padout", "seconds")
    print(f"  frames drawn with the count, padout in the terminal: {frames:.0f}"
          f" ({rate:.1f} a second)")
    print(f"  peak memory: 1 MiB fill {small_peak} KiB, {args.size} MiB fill {large_peak} KiB")


if __name__ == "__main__":
    main()
