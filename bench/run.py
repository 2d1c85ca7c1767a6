#!/usr/bin/env python3
"""Times Vesker's batch update against its peers, side by side in one run.

  python3 bench/run.py          builds build/vesker if needed, makes the
                                archives under build/bench, prints the table

  python3 bench/run.py a d      only the scenarios named

Scenarios: (a) one archive of 60,000 stored 20-byte members; (b) one archive
of 1,000 stored members of 1 MiB; (c) 1,000 archives of 10 members each, one
wildcard run against a shell loop of zip -z; (d) a 5 GiB ZIP64 archive of one
stored member that is a hole in a sparse file, found from the end; (e) one
wildcard run over 25,000 and over 100,000 small archives in one directory,
for the growth of the time with the directory; (f) the archive of (b), (g)
the archives of (c) and (a) again with the page cache emptied before every
run of every tool (os.sync(), then posix_fadvise DONTNEED on each archive);
(s) the search from the end: 92 MB of small members with bytes in front,
once with a plain comment and once with 2,978 end records in the comment
that each state the whole directory in front of them;
(h) 30,000 small archives named one by one in one argument list, as
`find ... -exec ... {} +` passes them, against the same archives as one
pattern; (l) --list over 60,000 small archives with a comment against cat of
their files, warm and cold, and --dry-run over 1,000 archives against the
real run over them; 
(q) runs as scripts make them: --quiet over 60,000 small archives
in one directory against cat of their files, a second identical run over
1,000 archives against the first (it writes nothing), and --exact against
a run without it; 
(y) 1,000 archives of 10 members whose comments grow, with --sync
and without it, against a shell loop of zip -z, each run starting from the
archives as made and on the disk. Peers:
zip -z (comment from stdin), Python's zipfile in 'a' mode setting comment,
and cat reading the archive once (the floor). Each time is the median of
several runs, page cache warm unless the scenario is cold.
"""

import glob
import io
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zipfile
import zlib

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


HOLE_SIZE = 5 << 30


def make_zip64_sparse():
    """A ZIP64 archive of one stored 5 GiB member of zeros, a hole of a
    sparse file: local header, the hole, central header, ZIP64 end record
    and locator, end record."""
    d = os.path.join(WORK, "d.zip")
    if os.path.exists(d):
        return d
    crc = 0
    chunk = bytes(64 << 20)
    for _ in range(HOLE_SIZE // len(chunk)):
        crc = zlib.crc32(chunk, crc)
    name = b"hole.bin"
    sizes = struct.pack("<HHQQ", 1, 16, HOLE_SIZE, HOLE_SIZE)
    local = (b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 45, 0, 0, 0, 0x21, crc, 0xFFFFFFFF,
                                           0xFFFFFFFF, len(name), len(sizes)) + name + sizes)
    central = (b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 45, 45, 0, 0, 0, 0x21, crc,
                                             0xFFFFFFFF, 0xFFFFFFFF, len(name), len(sizes), 0, 0,
                                             0, 0, 0) + name + sizes)
    directory = len(local) + HOLE_SIZE
    record = directory + len(central)
    zip64_end = b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, 1, 1, len(central),
                                             directory)
    locator = b"PK\x06\x07" + struct.pack("<IQI", 0, record, 1)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0)
    with open(d + ".tmp", "wb") as f:
        f.write(local)
        f.seek(directory)
        f.write(central + zip64_end + locator + end)
    os.rename(d + ".tmp", d)
    return d


def small_archive():
    with open(os.path.join(WORK, "c", "arch0000.zip"), "rb") as f:
        return f.read()


def make_copies(directory, data, name_format, count):
    """`count` files of these bytes in a directory of their own, made once
    (under another name until whole)."""
    if os.path.exists(directory):
        return directory
    os.makedirs(directory + ".tmp")
    for i in range(count):
        with open(os.path.join(directory + ".tmp", name_format % i), "wb") as f:
            f.write(data)
    os.rename(directory + ".tmp", directory)
    return directory


def make_huge_directory(count):
    """`count` copies of one small archive in a directory of their own."""
    return make_copies(os.path.join(WORK, "e%d" % count), small_archive(), "x%06d.zip", count)


def evict(paths):
    """Empties the page cache of these files, without privileges: written
    pages are synced first, since only clean pages can be dropped."""
    os.sync()
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def run_once(command, stdin_bytes=None, shell=False, cold=None, cwd=None):
    """Runs a command; gives its wall-clock seconds. `cold`: files whose
    pages are evicted first."""
    if cold:
        evict(cold)
    start = time.perf_counter()
    result = subprocess.run(command, input=stdin_bytes, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, shell=shell, cwd=cwd,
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
        run_once(command, **kwargs)  # warm the cache, or a first cold run
    for _ in range(runs):
        for name, (command, kwargs) in commands.items():
            times[name].append(run_once(command, **kwargs))
    return {name: statistics.median(values) for name, values in times.items()}


def peak_memory(command, cwd=None):
    """Peak resident KiB of one run, from GNU time: a child's own rusage
    would also count the Python process it was forked from."""
    if not os.path.exists("/usr/bin/time"):
        return None
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, cwd=cwd).stderr
    return int(out.strip().splitlines()[-1])


def system_calls(command):
    """(block reads: pread64 and preadv2 calls, all system calls) of one
    warm run, from strace -c."""
    if shutil.which("strace") is None:
        return None
    out = subprocess.run(["strace", "-c", "-f", "-o", "/dev/stdout", *command],
                         capture_output=True, text=True).stdout
    preads, total = 0, 0
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in ("pread64", "preadv2"):
            preads += int(fields[3])
        if len(fields) >= 5 and fields[-1] == "total":
            total = int(fields[3])
    return preads, total


def single_archive_row(label, archive, note, runs, with_zip=True, zip_archive=None, cold=False):
    """zip -z runs on `zip_archive` where given, since it rewrites the file.
    Cold: every run of every tool starts with the archive evicted, and unzip
    -z, which reads only the end, stands in for zip -z."""
    command = [VESKER, archive, note]
    evicted = {"cold": [archive]} if cold else {}
    peers = {
        "vesker": (command, evicted),
        "python": ([sys.executable, "-c", PYTHON_SET_COMMENT, archive, COMMENT.decode()], evicted),
        "cat": (["cat", archive], evicted),
    }
    if cold:
        peers["unzip"] = (["unzip", "-z", archive], evicted)
    elif with_zip:
        peers["zip"] = (["zip", "-q", "-z", zip_archive or archive], {"stdin_bytes": COMMENT})
    times = medians(peers, runs)
    return (label, times["vesker"], times.get("zip", times.get("unzip")), times["python"],
            times["cat"], None if cold else system_calls(command),
            None if cold else peak_memory(command))


END_SEARCH_MEMBERS = 990000
END_SEARCH_RECORDS = 2978


def make_end_search_archives():
    """(s): two archives of the same size, bytes in front of each so that
    only the search from the end finds the end record. The comment of the
    crafted one is end records, each stating the whole directory in front of
    itself with the right count, so that each is a candidate whose directory
    is walked up to the real end record; the clean one's is as long."""
    clean, crafted = os.path.join(WORK, "s_clean.zip"), os.path.join(WORK, "s_crafted.zip")
    if os.path.exists(clean) and os.path.exists(crafted):
        return clean, crafted
    front = b"MZ" + bytes(4094)
    locals_, centrals = [], []
    offset = 0
    for i in range(END_SEARCH_MEMBERS):
        name = b"f%07d" % i
        local = (b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 10, 0, 0, 0, 0, zlib.crc32(b"x"), 1, 1,
                                               len(name), 0) + name + b"x")
        centrals.append(b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 20, 10, 0, 0, 0, 0,
                                                    zlib.crc32(b"x"), 1, 1, len(name), 0, 0, 0, 0, 0,
                                                    offset) + name)
        locals_.append(local)
        offset += len(local)
    body = b"".join(locals_)
    directory = b"".join(centrals)
    start = len(front) + len(body)
    end = start + len(directory)
    entries = END_SEARCH_MEMBERS % 65536

    def end_record(at, comment_length):
        return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, entries, entries, at - start,
                                            len(body), comment_length)

    comment_length = END_SEARCH_RECORDS * 22
    records = b"".join(end_record(end + 22 + 22 * i, 0) for i in range(END_SEARCH_RECORDS))
    for path, comment in ((clean, b"c" * comment_length), (crafted, records)):
        with open(path + ".tmp", "wb") as f:
            f.write(front + body + directory + end_record(end, comment_length) + comment)
        os.rename(path + ".tmp", path)
    return clean, crafted


def end_search_rows(note, runs):
    """(s): Vesker on the clean and the crafted archive, taking turns, each
    put back as it was before every run (untimed), and cat on each."""
    clean, crafted = make_end_search_archives()
    originals = {}
    for path in (clean, crafted):
        with open(path, "rb") as f:
            f.seek(-(1 << 17), os.SEEK_END)
            originals[path] = (f.tell(), f.read())

    def restore(path):
        at, tail = originals[path]
        with open(path, "r+b") as f:
            f.seek(at)
            f.write(tail)
            f.truncate()

    times = {clean: [], crafted: []}
    for round_ in range(runs + 1):
        for path in (clean, crafted):
            restore(path)
            elapsed = run_once([VESKER, path, note])
            if round_ > 0:  # the first round warms the cache
                times[path].append(elapsed)
    cats = medians({path: (["cat", path], {}) for path in (clean, crafted)}, runs)
    rows = {}
    for key, path, label in (("s_clean", clean, "(s) 92 MB, bytes in front"),
                             ("s_crafted", crafted, "(s) the same, 2,978 end records in the comment")):
        restore(path)
        calls = system_calls([VESKER, path, note])
        restore(path)
        memory = peak_memory([VESKER, path, note])
        restore(path)
        rows[key] = (label, statistics.median(times[path]), None, None, cats[path], calls, memory)
    return rows


def write_calls(command):
    """The calls of one run that write (write, pwrite64, pwritev, ftruncate),
    from strace -c; None without strace."""
    if shutil.which("strace") is None:
        return None
    out = subprocess.run(["strace", "-c", "-f", "-e", "trace=write,pwrite64,pwritev,pwritev2,ftruncate",
                          "-o", "/dev/stdout", *command], capture_output=True, text=True).stdout
    calls = 0
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in ("write", "pwrite64", "pwritev", "pwritev2", "ftruncate"):
            calls += int(fields[3])
    return calls


def script_rows():
    """(q): runs as scripts make them. Each timed run that should write finds
    a comment other than its own, since the runs take turns with another
    header; the second of two identical runs finds its own and writes
    nothing. The runs with and without --exact take turns with headers that
    all make comments of one length, so that none of them cuts a file."""
    first_note, second_note = os.path.join(WORK, "q_first.txt"), os.path.join(WORK, "q_second.txt")
    texts = [b"Benchmark stamp, one\r\n", b"Benchmark stamp, two\r\n"]
    length = 35 + len(texts[0])  # with the tag line
    texts += [b'{"stamp": "first", "commit": "%s"}' % (b"4" * (length - 32)),
              b'{"stamp": "other", "commit": "%s"}' % (b"5" * (length - 32))]
    plain_notes = [os.path.join(WORK, "q_plain%d.txt" % i) for i in range(2)]
    exact_notes = [os.path.join(WORK, "q_exact%d.txt" % i) for i in range(2)]
    for path, text in ((first_note, NOTE), (second_note, b"Another stamp\r\n"), *zip(plain_notes + exact_notes, texts)):
        with open(path, "wb") as f:
            f.write(text)
    many = make_huge_directory(60000)
    quiet, cat = [], []
    for round_ in range(6):
        elapsed = run_once([VESKER, "--quiet", os.path.join(many, "*.zip"), (first_note, second_note)[round_ % 2]])
        cat_elapsed = run_once("printf '%%s\\0' %s/*.zip | xargs -0 cat" % many, shell=True)
        if round_ > 0:  # the first round warms the cache
            quiet.append(elapsed)
            cat.append(cat_elapsed)
    thousand = make_huge_directory(1000)
    pattern = os.path.join(thousand, "*.zip")
    first, second, plain, exact = [], [], [], []
    for round_ in range(22):
        run_once([VESKER, "--quiet", pattern, second_note])
        once = run_once([VESKER, "--quiet", pattern, first_note])
        again = run_once([VESKER, "--quiet", pattern, first_note])
        if round_ > 0:
            first.append(once)
            second.append(again)
    calls = write_calls([VESKER, "--quiet", pattern, first_note])
    for round_ in range(22):
        without = run_once([VESKER, "--quiet", pattern, plain_notes[round_ % 2]])
        with_exact = run_once([VESKER, "--quiet", "--exact", pattern, exact_notes[round_ % 2]])
        if round_ > 0:
            plain.append(without)
            exact.append(with_exact)
    median = statistics.median
    return {
        "q_quiet": ("(q) --quiet, 60,000 archives, one directory", median(quiet), None, None,
                    median(cat), None, None),
        "q_first": ("(q) 1,000 archives, a run that writes", median(first), None, None, None, None, None),
        "q_second": ("(q) the same run again: %s write calls" % ("-" if calls is None else calls),
                     median(second), None, None, None, None, None, calls),
        "q_plain": ("(q) 1,000 archives, a run without --exact", median(plain), None, None, None, None, None),
        "q_exact": ("(q) the same with --exact", median(exact), None, None, None, None, None),
    }


def script_targets(rows):
    if "q_quiet" not in rows:
        return []
    quiet = rows["q_quiet"][1] / rows["q_quiet"][4]
    second = rows["q_second"][1] / rows["q_first"][1]
    exact = rows["q_exact"][1] / rows["q_plain"][1]
    calls = rows["q_second"][7]
    print("(q) --quiet against cat: %.2fx; second run against the first: %.2fx; "
          "--exact against without: %.2fx" % (quiet, second, exact))
    return [("(q) --quiet over 60,000 archives at most 1.3x cat", quiet <= 1.3),
            ("(q) a second identical run makes no write call", calls == 0),
            ("(q) a second identical run at most 0.8x the first", second <= 0.8),
            ("(q) --exact as fast as a run without it (at most 1.1x)", exact <= 1.1)]


def end_search_targets(rows):
    if "s_crafted" not in rows:
        return []
    crafted, clean = rows["s_crafted"][1], rows["s_clean"][1]
    print("(s) crafted against clean: %.2fx" % (crafted / clean))
    return [("(s) end records in the comment cost at most 2x the clean archive", crafted <= 2 * clean)]


DURABLE_COUNT = 1000


def make_durable_archives():
    """(y): 1,000 archives of 10 deflated members and no comment, made anew
    in memory each time (a run stamps them); gives the directory and each
    archive's path and bytes, to put them back before every run."""
    directory = os.path.join(WORK, "y")
    os.makedirs(directory, exist_ok=True)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for member in range(10):
            z.writestr("file%d.txt" % member, b"member %d of every small archive\n" % member * 20)
    data = buffer.getvalue()
    return directory, {os.path.join(directory, "grow%04d.zip" % i): data for i in range(DURABLE_COUNT)}


def put_back(originals):
    """Every archive as made, and on the disk: a run's barriers then write
    its own updates only."""
    for path, data in originals.items():
        with open(path, "wb") as f:
            f.write(data)
    os.sync()


def barrier_calls(command):
    """fdatasync, fsync and syncfs calls of one run, from strace -c; None
    without strace."""
    if shutil.which("strace") is None:
        return None
    out = subprocess.run(["strace", "-c", "-f", "-o", "/dev/stdout", "-e", "trace=fdatasync,fsync,syncfs",
                          *command], capture_output=True, text=True).stdout
    calls = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1] in ("fdatasync", "fsync", "syncfs"):
            calls[fields[-1]] = int(fields[3])
    return calls


def durable_rows(note, runs, barriers):
    """(y): vesker --sync, vesker without it and a loop of zip -z, taking
    turns, each after the archives were put back (untimed). `barriers`
    gets the barrier calls of each vesker run."""
    directory, originals = make_durable_archives()
    pattern = os.path.join(directory, "*.zip")
    commands = {
        "sync": ([VESKER, "--sync", pattern, note], {}),
        "plain": ([VESKER, pattern, note], {}),
        "zip": ("for f in %s/*.zip; do zip -q -z \"$f\" < %s; done" % (directory, note), {"shell": True}),
    }
    times = {name: [] for name in commands}
    for round_ in range(runs + 1):
        for name, (command, kwargs) in commands.items():
            put_back(originals)
            elapsed = run_once(command, **kwargs)
            if round_ > 0:  # the first round warms the cache
                times[name].append(elapsed)
    measured = {}
    for name in ("sync", "plain"):
        command = commands[name][0]
        put_back(originals)
        made = barrier_calls(command)
        put_back(originals)
        calls = system_calls(command)
        put_back(originals)
        measured[name] = (made, calls, peak_memory(command))
    zip_time = statistics.median(times["zip"])
    rows = {}
    put_back(originals)  # as made, for the next run of the benchmark
    for key, name, label, loop in (("y_sync", "sync", "(y) 1,000 comments grow, --sync", zip_time),
                                   ("y_plain", "plain", "(y) the same without --sync", None)):
        barriers[name], calls, memory = measured[name]
        rows[key] = (label, statistics.median(times[name]), loop, None, None, calls, memory)
    return rows


def durable_targets(rows, barriers):
    if "y_sync" not in rows:
        return []
    durable, plain, loop = rows["y_sync"][1], rows["y_plain"][1], rows["y_sync"][2]
    print("(y) --sync against without: %.2fx; a zip -z loop against --sync: %.1fx" % (durable / plain,
                                                                                     loop / durable))
    print("(y) barrier calls with --sync: %s; without: %s" % (barriers["sync"], barriers["plain"]))
    return [("(y) --sync at most 4x the same run without it", durable <= 4 * plain),
            ("(y) --sync at least 10x faster than a zip -z loop", loop >= 10 * durable),
            ("(y) a run without --sync makes no barrier call",
             barriers["plain"] is None or not any(barriers["plain"].values()))]


def main():
    wanted = set(sys.argv[1:]) or {"a", "b", "c", "d", "e", "f", "g", "h", "l", "s", "q", "y"}
    build_vesker()
    a, b, c = make_archives()
    note = os.path.join(WORK, "note.txt")
    rows = {}
    if "a" in wanted:
        rows["a"] = single_archive_row("(a) 60,000 x 20 B stored", a, note, 31)
    if "b" in wanted:
        rows["b"] = single_archive_row("(b) 1,000 x 1 MiB stored", b, note, 7)
    if "c" in wanted:
        command = [VESKER, os.path.join(c, "*.zip"), note]
        loop = "for f in %s/*.zip; do zip -q -z \"$f\" < %s; done" % (c, note)
        times = medians({
            "vesker": (command, {}),
            "zip": (loop, {"shell": True}),
            "cat": ("cat %s/*.zip" % c, {"shell": True}),
        }, 5)
        rows["c"] = ("(c) 1,000 archives x 10", times["vesker"], times["zip"], None, times["cat"],
                     system_calls(command), peak_memory(command))
    if "d" in wanted:
        d = make_zip64_sparse()
        # zip -z copies the whole archive, 5 GiB written for each run, into a
        # file that is no longer sparse: it gets a copy of its own.
        room = shutil.disk_usage(WORK).free > 3 * HOLE_SIZE
        d_zip = d + ".for-zip.zip"
        if room:
            subprocess.run(["cp", "--sparse=always", d, d_zip], check=True)
        rows["d"] = single_archive_row("(d) 5 GiB ZIP64, sparse", d, note, 3 if room else 7,
                                       with_zip=room, zip_archive=d_zip)
        if room:
            os.remove(d_zip)
    if "e" in wanted:
        for count in (25000, 100000):
            directory = make_huge_directory(count)
            command = [VESKER, os.path.join(directory, "*.zip"), note]
            times = medians({"vesker": (command, {}),
                             "cat": ("printf '%%s\\0' %s/*.zip | xargs -0 cat" % directory,
                                     {"shell": True})}, 3)
            rows["e%d" % count] = ("(e) %s archives, one directory" % format(count, ","),
                                   times["vesker"], None, None, times["cat"], system_calls(command),
                                   peak_memory(command))
    if "h" in wanted:
        rows.update(named_against_pattern(note))
    if "a" in wanted:
        rows["a_cold"] = single_archive_row("(a) cold", a, note, 15, cold=True)
    if "f" in wanted:
        rows["f"] = single_archive_row("(f) (b) cold; unzip -z for zip -z", b, note, 9, cold=True)
    if "g" in wanted:
        archives = sorted(glob.glob(os.path.join(c, "*.zip")))
        command = [VESKER, os.path.join(c, "*.zip"), note]
        times = medians({
            "vesker": (command, {"cold": archives}),
            "cat": ("cat %s/*.zip" % c, {"shell": True, "cold": archives}),
        }, 9)
        rows["g"] = ("(g) (c) cold", times["vesker"], None, None, times["cat"], None, None)
    if "s" in wanted:
        rows.update(end_search_rows(note, 7))
    if "l" in wanted:
        rows.update(listing_rows(note))
    if "q" in wanted:
        rows.update(script_rows())
    barriers = {}
    if "y" in wanted:
        rows.update(durable_rows(note, 7, barriers))
    print_table(rows.values())
    check_targets(rows, barriers)


def named_against_pattern(note):
    """(h): the same 30,000 archives as one argument list of their names, in
    the byte order a pattern takes them, and as one pattern; short relative
    names, so that the list fits the kernel's limit for arguments."""
    count = 30000
    directory = make_huge_directory(count)
    listed = [VESKER, *sorted(os.listdir(directory)), note]
    pattern = [VESKER, "*.zip", note]
    times = medians({"listed": (listed, {"cwd": directory}),
                     "pattern": (pattern, {"cwd": directory})}, 5)
    label = "(h) %s archives" % format(count, ",")
    return {
        "h_listed": (label + ", named in one argument list", times["listed"], None, None, None, None,
                     peak_memory(listed, cwd=directory)),
        "h_pattern": (label + ", one pattern", times["pattern"], None, None, None, None,
                      peak_memory(pattern, cwd=directory)),
    }


LISTED_COUNT = 60000
DRY_RUN_COUNT = 1000


def make_commented_directory(name, count):
    """`count` copies of one small archive of (c), each with the two-line
    comment of the note, in a directory of their own."""
    data = small_archive()
    comment = b"Heading by Orvalethrine's VESKER \r\n" + NOTE
    end = data.rindex(b"PK\x05\x06")
    data = data[:end + 20] + struct.pack("<H", len(comment)) + comment
    return make_copies(os.path.join(WORK, name), data, "l%06d.zip", count)


def listing_rows(note):
    """(l): --list over 60,000 archives against cat of the same files, warm
    and with the page cache emptied before every run of either; --dry-run
    over 1,000 archives against the real run, both alternating between two
    notes, so that every real run writes every archive."""
    listed = make_commented_directory("l%d" % LISTED_COUNT, LISTED_COUNT)
    archives = sorted(glob.glob(os.path.join(listed, "*.zip")))
    command = [VESKER, "--list", os.path.join(listed, "*.zip")]
    cat = "printf '%%s\\0' %s/*.zip | xargs -0 cat" % listed
    warm = medians({"vesker": (command, {}), "cat": (cat, {"shell": True})}, 5)
    cold = medians({"vesker": (command, {"cold": archives}),
                    "cat": (cat, {"shell": True, "cold": archives})}, 3)
    stamped = make_commented_directory("l%d" % DRY_RUN_COUNT, DRY_RUN_COUNT)
    other = os.path.join(WORK, "other-note.txt")
    with open(other, "wb") as f:
        f.write(b"Another stamp\r\n")
    pattern = os.path.join(stamped, "*.zip")
    times = {"dry": [], "real": []}
    for round_ in range(8):
        for header in (other, note):  # each real run changes every comment
            dry = run_once([VESKER, "--dry-run", pattern, header])
            real = run_once([VESKER, pattern, header])
            if round_ > 0:  # the first round warms the cache
                times["dry"].append(dry)
                times["real"].append(real)
    label = "(l) %s archives" % format(LISTED_COUNT, ",")
    return {
        "l_warm": (label + ", --list; cat reads them whole", warm["vesker"], None, None, warm["cat"],
                   system_calls(command), peak_memory(command)),
        "l_cold": (label + ", --list, cold", cold["vesker"], None, None, cold["cat"], None, None),
        "l_dry": ("(l) %s archives, --dry-run; the cat column: the real run" % format(DRY_RUN_COUNT, ","),
                  statistics.median(times["dry"]), None, None, statistics.median(times["real"]),
                  system_calls([VESKER, "--dry-run", pattern, note]),
                  peak_memory([VESKER, "--dry-run", pattern, note])),
    }


def listing_targets(rows):
    if "l_warm" not in rows:
        return []
    ratios = {key: rows[key][1] / rows[key][4] for key in ("l_warm", "l_cold", "l_dry")}
    print("(l) --list against cat: %.2fx warm, %.2fx cold; --dry-run against the real run: %.2fx" %
          (ratios["l_warm"], ratios["l_cold"], ratios["l_dry"]))
    return [("(l) --list at most 1.5x cat", ratios["l_warm"] <= 1.5),
            ("(l) --list cold at most 1.5x cat", ratios["l_cold"] <= 1.5),
            ("(l) --dry-run at most 1.2x the real run", ratios["l_dry"] <= 1.2)]


def ms(seconds):
    return "-" if seconds is None else "%.1f" % (seconds * 1000)


def ratio(value):
    """Whole numbers from 10 up; below, the first figures that tell, as for
    unzip -z, which beats Vesker in the cold rows."""
    return "%.0fx" % value if value >= 10 else "%.2gx" % value


def print_table(rows):
    print("| scenario | vesker ms | zip -z ms | zipfile ms | cat ms | zip/vesker | zipfile/vesker "
          "| vesker/cat | preads | syscalls | peak RSS KiB |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    rows = [row[:7] for row in rows]
    for label, vesker, zip_z, python, cat, calls, memory in rows:
        ratio_python = "-" if python is None else ratio(python / vesker)
        ratio_zip = "-" if zip_z is None else ratio(zip_z / vesker)
        preads, total = calls if calls else ("-", "-")
        ratio_cat = "-" if cat is None else "%.2f" % (vesker / cat)
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            label, ms(vesker), ms(zip_z), ms(python), ms(cat), ratio_zip, ratio_python,
            ratio_cat, preads, total, "-" if memory is None else memory))


def check_targets(rows, barriers=None):
    targets = []
    if "a" in rows:
        _, va, za, pa, ca, _, _ = rows["a"]
        targets += [("(a) vesker at most 2x cat", va <= 2 * ca),
                    ("(a) at least 10x faster than zip -z", za >= 10 * va),
                    ("(a) at least 40x faster than zipfile", pa >= 40 * va)]
    if "b" in rows:
        _, vb, zb, _, _, calls_b, _ = rows["b"]
        targets += [("(b) at most one read per member + 10", calls_b is None or calls_b[0] <= 1000 + 10),
                    ("(b) at least 100x faster than zip -z", zb >= 100 * vb)]
    if "c" in rows:
        _, vc, zc, _, _, _, _ = rows["c"]
        targets += [("(c) at least 20x faster than a zip -z loop", zc >= 20 * vc),
                    ("(c) at least 50x faster than a zip -z loop", zc >= 50 * vc)]
    if "c" in rows and rows["c"][5]:
        calls = rows["c"][5][1] / 1000
        print("(c) system calls per archive: %.2f" % calls)
        targets += [("(c) at most 9 system calls per archive", calls <= 9)]
    if "e25000" in rows:
        small, large = rows["e25000"][1], rows["e100000"][1]
        print("(e) growth for 4x the archives: %.2fx" % (large / small))
        targets += [("(e) 4x the archives cost at most 4.5x the time", large <= 4.5 * small),
                    ("(e) 100,000 archives in about 2 s or less", large <= 2.2)]
    if "h_listed" in rows:
        named = rows["h_listed"][1] / rows["h_pattern"][1]
        print("(h) named against one pattern: %.2fx" % named)
        targets += [("(h) 30,000 archives named at most 1.2x one pattern", named <= 1.2)]
    if "d" in rows:
        _, vd, _, pd, _, _, _ = rows["d"]
        targets += [("(d) in single milliseconds", vd < 0.010),
                    ("(d) at least 10x faster than zipfile", pd >= 10 * vd)]
    if "a_cold" in rows:
        _, va, _, _, ca, _, _ = rows["a_cold"]
        targets += [("(a) cold: vesker at most 1.5x cat", va <= 1.5 * ca)]
    if "f" in rows:
        _, vf, uf, pf, _, _, _ = rows["f"]
        targets += [("(f) cold: at least 3x faster than zipfile", pf >= 3 * vf),
                    ("(f) cold: at most 8x unzip -z", vf <= 8 * uf)]
    if "g" in rows:
        _, vg, _, _, cg, _, _ = rows["g"]
        targets += [("(g) cold: vesker at most 0.5x cat", vg <= 0.5 * cg)]
    targets += end_search_targets(rows)
    targets += listing_targets(rows)
    targets += script_targets(rows)
    targets += durable_targets(rows, barriers)
    memories = [row[6] for row in rows.values()]
    targets.append(("peak resident memory at most 4 MiB", all(m is None or m <= 4096 for m in memories)))
    print()
    for what, met in targets:
        print("%s  %s" % ("met   " if met else "MISSED", what))


if __name__ == "__main__":
    main()
