#!/usr/bin/env python3
"""What a barrier costs on this machine's disk, to choose the window of a
durable batch run.

  python3 bench/barriers.py [DIRECTORY]

Makes 1,000 small archives in DIRECTORY (default build/bench-barriers) and
updates their comments the way a durable run would, with the system calls
made from Python (a few microseconds each, against milliseconds for a
barrier):

- none:      the bytes of the grown comment, then its length field; no barrier
- fdatasync: the same with an fdatasync of each archive between the two
- syncfs N:  the first halves (the grown bytes) of a window of N archives,
             one syncfs, then their second halves (the length fields)
- fdatasync each N: the same window, with an fdatasync of each archive in
             turn in place of the syncfs (the way over several file systems)
- started, fdatasync each N: the same, with the write-back of every archive
             of the window started first (sync_file_range), so that the disk
             works on them at once

For each, the time of one barrier and the time for all 1,000 archives, as
the median, lowest and highest of several rounds. Other writers on the same
file system add to what syncfs has to write: run it on a quiet machine.
"""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNT = 1000
WINDOWS = (16, 64, 256)
ROUNDS = 5
COMMENT = b"Benchmark stamp\r\n  second line of the header\r\n"

LIBC = ctypes.CDLL(None, use_errno=True)


SYNC_FILE_RANGE_WRITE = 2
LIBC.sync_file_range.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]


def syncfs(fd):
    if LIBC.syncfs(fd) != 0:
        raise OSError(ctypes.get_errno(), "syncfs")


def make_archives(directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    first = os.path.join(directory, "a0000.zip")
    with zipfile.ZipFile(first, "w") as z:
        for i in range(10):
            z.writestr("member%d.txt" % i, ("member %d\n" % i) * 50)
    with open(first, "rb") as f:
        data = f.read()
    paths = [first]
    for i in range(1, COUNT):
        paths.append(os.path.join(directory, "a%04d.zip" % i))
        with open(paths[-1], "wb") as f:
            f.write(data)
    return paths, data


def reset(paths, data):
    """Every archive as made, on the disk, before a round."""
    for path in paths:
        with open(path, "r+b") as f:
            f.write(data)
            f.truncate(len(data))
    os.sync()


class Update:
    """One archive's comment update in two halves."""

    def __init__(self, path, data):
        self.fd = os.open(path, os.O_RDWR)
        self.field = data.rindex(b"PK\x05\x06") + 20

    def first_half(self):
        os.pwrite(self.fd, COMMENT, self.field + 2)

    def second_half(self):
        os.pwrite(self.fd, len(COMMENT).to_bytes(2, "little"), self.field)
        os.close(self.fd)


def run_without_barrier(paths, data):
    start = time.perf_counter()
    for path in paths:
        update = Update(path, data)
        update.first_half()
        update.second_half()
    return time.perf_counter() - start, []


def run_fdatasync_each(paths, data):
    barriers = []
    start = time.perf_counter()
    for path in paths:
        update = Update(path, data)
        update.first_half()
        before = time.perf_counter()
        os.fdatasync(update.fd)
        barriers.append(time.perf_counter() - before)
        update.second_half()
    return time.perf_counter() - start, barriers


def run_windows(paths, data, window, barrier):
    barriers = []
    start = time.perf_counter()
    for first in range(0, len(paths), window):
        updates = [Update(path, data) for path in paths[first:first + window]]
        for update in updates:
            update.first_half()
        before = time.perf_counter()
        barrier(updates)
        barriers.append(time.perf_counter() - before)
        for update in updates:
            update.second_half()
    return time.perf_counter() - start, barriers


def one_syncfs(updates):
    syncfs(updates[0].fd)


def fdatasync_of_each(updates):
    for update in updates:
        os.fdatasync(update.fd)


def started_then_fdatasync_of_each(updates):
    for update in updates:
        LIBC.sync_file_range(update.fd, 0, 0, SYNC_FILE_RANGE_WRITE)
    for update in updates:
        os.fdatasync(update.fd)


def spread(values):
    return "%8.2f %8.2f %8.2f" % (statistics.median(values) * 1e3, min(values) * 1e3, max(values) * 1e3)


def main():
    directory = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build",
                                                                                 "bench-barriers"))
    paths, data = make_archives(directory)
    shown = subprocess.run(["df", "-T", directory], capture_output=True, text=True).stdout.splitlines()[-1]
    print("directory %s on %s" % (directory, " ".join(shown.split()[:2])))
    ways = [("none", run_without_barrier), ("fdatasync", run_fdatasync_each)]
    for window in WINDOWS:
        ways.append(("syncfs %d" % window, lambda p, d, w=window: run_windows(p, d, w, one_syncfs)))
    for window in WINDOWS:
        ways.append(("fdatasync each %d" % window, lambda p, d, w=window: run_windows(p, d, w, fdatasync_of_each)))
    for window in WINDOWS:
        ways.append(("started, fdatasync %d" % window,
                     lambda p, d, w=window: run_windows(p, d, w, started_then_fdatasync_of_each)))
    print("%-22s %-28s %-28s" % ("", "one barrier, ms", "1,000 archives, ms"))
    print("%-22s %-28s %-28s" % ("", "  median   lowest  highest", "  median   lowest  highest"))
    for label, run in ways:
        totals, barriers = [], []
        for _ in range(ROUNDS):
            reset(paths, data)
            total, each = run(paths, data)
            totals.append(total)
            barriers.extend(each)
        print("%-22s %-28s %-28s" % (label, spread(barriers) if barriers else "", spread(totals)))
    shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
