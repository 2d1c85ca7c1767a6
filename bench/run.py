#!/usr/bin/env python3
"""Times Vesker's batch update against its peers, side by side in one run.

  python3 bench/run.py          builds build/vesker if needed, makes the
                                archives under build/bench, prints the table

Scenarios: (a) one archive of 60,000 stored 20-byte members; (b) one archive
of 1,000 stored members of 1 MiB; (c) 1,000 archives of 10 members each, one
wildcard run against a shell loop of zip -z. Peers: zip -z (comment from
stdin), Python's zipfile in 'a' mode setting comment, and cat reading the
archive once (the floor). Each time is the median of several runs, page
cache warm.
"""

import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
VESKER = os.path.join(BUILD, "vesker")
WORK = os.path.join(BUILD, "bench")
NOTE = b"Benchmark stamp\r\n  second line of the header\r\n"
COMMENT = NOTE.replace(b"\r\n", b"\n")
PYTHON_SET_COMMENT = ("import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                      "    z.comment = sys.argv[2].encode()\n")


def build_vesker():
    if os.path.exists(VESKER):
        return
    subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "build", "--target", "vesker"], cwd=ROOT, check=True)


def make_archives():
    os.makedirs(WORK, exist_ok=True)
    with open(os.path.join(WORK, "note.txt"), "wb") as f:
        f.write(NOTE)
    a = os.path.join(WORK, "a.zip")
    if not os.path.exists(a):
        with zipfile.ZipFile(a + ".tmp", "w", zipfile.ZIP_STORED) as z:
            for i in range(60000):
                z.writestr("member%05d.txt" % i, b"twenty bytes of data")
        os.rename(a + ".tmp", a)
    b = os.path.join(WORK, "b.zip")
    if not os.path.exists(b):
        block = os.urandom(1 << 20)
        with zipfile.ZipFile(b + ".tmp", "w", zipfile.ZIP_STORED) as z:
            for i in range(1000):
                z.writestr("big%04d.bin" % i, block)
        os.rename(b + ".tmp", b)
    c = os.path.join(WORK, "c")
    if not os.path.exists(c):
        source = os.path.join(WORK, "c_source")
        os.makedirs(source, exist_ok=True)
        for i in range(10):
            with open(os.path.join(source, "file%d.txt" % i), "wb") as f:
                f.write(b"member %d of every small archive\n" % i * 20)
        os.makedirs(c + ".tmp", exist_ok=True)
        names = sorted(os.listdir(source))
        for i in range(1000):
            subprocess.run(["zip", "-q", "-X", os.path.join(c + ".tmp", "arch%04d.zip" % i), *names],
                           cwd=source, check=True)
        shutil.rmtree(source)
        os.rename(c + ".tmp", c)
    return a, b, c


def run_once(command, stdin_bytes=None, shell=False):
    """Runs a command; gives its wall-clock seconds."""
    start = time.perf_counter()
    result = subprocess.run(command, input=stdin_bytes, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, shell=shell,
                            stdin=None if stdin_bytes is not None else subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("failed: %s" % command)
    return elapsed


def medians(commands, runs):
    """Median seconds of each command; the commands take turns, round by
    round, so that drift in the machine's speed touches them alike."""
    times = {name: [] for name in commands}
    for name, (command, kwargs) in commands.items():
        run_once(command, **kwargs)  # warm the cache
    for _ in range(runs):
        for name, (command, kwargs) in commands.items():
            times[name].append(run_once(command, **kwargs))
    return {name: statistics.median(values) for name, values in times.items()}


def peak_memory(command):
    """Peak resident KiB of one run, from GNU time: a child's own rusage
    would also count the Python process it was forked from."""
    if not os.path.exists("/usr/bin/time"):
        return None
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True).stderr
    return int(out.strip().splitlines()[-1])


def system_calls(command):
    """(pread64 calls, all system calls) of one run, from strace -c."""
    if shutil.which("strace") is None:
        return None
    out = subprocess.run(["strace", "-c", "-f", "-o", "/dev/stdout", *command],
                         capture_output=True, text=True).stdout
    preads, total = 0, 0
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] == "pread64":
            preads = int(fields[3])
        if len(fields) >= 5 and fields[-1] == "total":
            total = int(fields[3])
    return preads, total


def main():
    build_vesker()
    a, b, c = make_archives()
    note = os.path.join(WORK, "note.txt")
    rows = []
    for label, archive, runs in (("(a) 60,000 x 20 B stored", a, 31), ("(b) 1,000 x 1 MiB stored", b, 7)):
        command = [VESKER, archive, note]
        times = medians({
            "vesker": (command, {}),
            "zip": (["zip", "-q", "-z", archive], {"stdin_bytes": COMMENT}),
            "python": ([sys.executable, "-c", PYTHON_SET_COMMENT, archive, COMMENT.decode()], {}),
            "cat": (["cat", archive], {}),
        }, runs)
        rows.append((label, times["vesker"], times["zip"], times["python"], times["cat"],
                     system_calls(command), peak_memory(command)))
    command = [VESKER, os.path.join(c, "*.zip"), note]
    loop = "for f in %s/*.zip; do zip -q -z \"$f\" < %s; done" % (c, note)
    times = medians({
        "vesker": (command, {}),
        "zip": (loop, {"shell": True}),
        "cat": ("cat %s/*.zip" % c, {"shell": True}),
    }, 5)
    rows.append(("(c) 1,000 archives x 10", times["vesker"], times["zip"], None, times["cat"],
                 system_calls(command), peak_memory(command)))
    print_table(rows)
    check_targets(rows)


def ms(seconds):
    return "-" if seconds is None else "%.1f" % (seconds * 1000)


def print_table(rows):
    print("| scenario | vesker ms | zip -z ms | zipfile ms | cat ms | zip/vesker | zipfile/vesker "
          "| vesker/cat | preads | syscalls | peak RSS KiB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for label, vesker, zip_z, python, cat, calls, memory in rows:
        ratio_python = "-" if python is None else "%.0fx" % (python / vesker)
        preads, total = calls if calls else ("n/a", "n/a")
        print("| %s | %s | %s | %s | %s | %.0fx | %s | %.2f | %s | %s | %s |" % (
            label, ms(vesker), ms(zip_z), ms(python), ms(cat), zip_z / vesker, ratio_python,
            vesker / cat, preads, total, "n/a" if memory is None else memory))


def check_targets(rows):
    (_, va, za, pa, ca, _, ma), (_, vb, zb, _, _, calls_b, mb), (_, vc, zc, _, _, _, mc) = rows
    targets = [
        ("(a) vesker at most 2x cat", va <= 2 * ca),
        ("(a) at least 10x faster than zip -z", za >= 10 * va),
        ("(a) at least 40x faster than zipfile", pa >= 40 * va),
        ("(b) at most one read per member + 10", calls_b is None or calls_b[0] <= 1000 + 10),
        ("(b) at least 100x faster than zip -z", zb >= 100 * vb),
        ("(c) at least 20x faster than a zip -z loop", zc >= 20 * vc),
        ("peak resident memory at most 4 MiB", all(m is None or m <= 4096 for m in (ma, mb, mc))),
    ]
    print()
    for what, met in targets:
        print("%s  %s" % ("met   " if met else "MISSED", what))


if __name__ == "__main__":
    main()
