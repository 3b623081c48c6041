#!/usr/bin/env python3
"""Times padout's unlimited fill against dd writing the same bytes into the
same file system, and prints the ratios (medians of several runs).

    bench/compare_dd.py BUILD_DIR [--size MiB] [--runs N] [--dir DIR]

padout runs in a pseudo-terminal whose screen is read and dropped, as a
terminal would; a second set of runs has its standard output redirected to
/dev/null. Without --dir, a tmpfs is mounted for the run (root only).
"""
import argparse
import ctypes
import os
import pty
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def mount_tmpfs(size_mib):
    target = tempfile.mkdtemp(prefix="padout-bench-")
    libc = ctypes.CDLL(None, use_errno=True)
    options = f"size={size_mib + 64}m".encode()
    if libc.mount(b"tmpfs", target.encode(), b"tmpfs", 0, options) != 0:
        os.rmdir(target)
        return None
    return target


def umount(target):
    ctypes.CDLL(None).umount(target.encode())
    os.rmdir(target)


def clear(directory):
    for name in os.listdir(directory):
        os.unlink(os.path.join(directory, name))


def run_in_pty(argv, env, cwd):
    """Runs argv on a new pseudo-terminal, reading all it prints; returns
    (seconds, exit status, peak resident KiB)."""
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    while True:
        try:
            if not os.read(fd, 1 << 16):
                break
        except OSError:
            break
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    os.close(fd)
    return seconds, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def run_redirected(argv, env, cwd):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=null, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    return time.perf_counter() - start, os.waitstatus_to_exitcode(status), usage.ru_maxrss


def time_dd(directory, block, count):
    start = time.perf_counter()
    subprocess.run(["dd", "if=/dev/zero", f"of={directory}/dd.out", f"bs={block}",
                    f"count={count}", "status=none"], check=True)
    seconds = time.perf_counter() - start
    clear(directory)
    return seconds


def padout_run(binary, directory, size_bytes, redirected):
    env = {"PATH": "/usr/bin:/bin", "TERM": os.environ.get("TERM", "xterm"),
           "PADOUT_DRIVES": f"C={directory}:{size_bytes}"}
    runner = run_redirected if redirected else run_in_pty
    seconds, status, peak = runner([binary], env, directory)
    written = os.path.getsize(os.path.join(directory, "FILL$$$$.UP"))
    clear(directory)
    if status != 0 or written != size_bytes:
        sys.exit(f"padout ended with {status} after {written} of {size_bytes} bytes")
    return seconds, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--size", type=int, default=1024, help="MiB to write")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", help="a directory on the file system to measure")
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "padout"))
    size = args.size << 20

    directory = args.dir or mount_tmpfs(args.size)
    if directory is None:
        sys.exit("cannot mount a tmpfs here; give --dir on a file system with room")
    try:
        rows = {"padout": [], "padout >/dev/null": [], "dd bs=512": [], "dd bs=1M": []}
        for _ in range(args.runs):
            rows["padout"].append(padout_run(binary, directory, size, False)[0])
            rows["padout >/dev/null"].append(padout_run(binary, directory, size, True)[0])
            rows["dd bs=512"].append(time_dd(directory, 512, size // 512))
            rows["dd bs=1M"].append(time_dd(directory, "1M", size >> 20))
        small_peak = padout_run(binary, directory, 1 << 20, False)[1]
        large_peak = padout_run(binary, directory, size, False)[1]
    finally:
        if not args.dir:
            umount(directory)

    median = {name: statistics.median(times) for name, times in rows.items()}
    print(f"{args.size} MiB, median of {args.runs} runs, on {'tmpfs' if not args.dir else args.dir}")
    for name, seconds in median.items():
        print(f"  {name:20s} {seconds:8.3f} s")
    print(f"  padout / dd bs=512            {median['padout'] / median['dd bs=512']:.2f}")
    print(f"  padout / dd bs=1M             {median['padout'] / median['dd bs=1M']:.2f}")
    print(f"  padout >/dev/null / dd bs=512 {median['padout >/dev/null'] / median['dd bs=512']:.2f}")
    print(f"  peak memory: 1 MiB fill {small_peak} KiB, {args.size} MiB fill {large_peak} KiB")


if __name__ == "__main__":
    main()
