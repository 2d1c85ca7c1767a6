"""A cold page cache only changes the time: archives made by zip, some with
a central directory that lies, updated with their pages evicted, and with
the prefetch's system calls failing (strace -e inject), end with the same
bytes and output as when updated warm."""

import fcntl
import os
import signal
import subprocess
import time
import unittest
import zipfile

from vesker_run import VESKER, TempDirTest, have, run

NOTE = b"Cold or warm\r\n"

# A sanitizer build's leak check cannot run under ptrace: it is left out.
STRACE = ["env", "ASAN_OPTIONS=detect_leaks=0", "strace"]


def evict(path, sync=True):
    if sync:
        os.sync()
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def patched(data, at, value):
    return data[:at] + value + data[at + len(value):]


class ColdCache(TempDirTest):
    def archives(self):
        """name -> bytes: members spread over many pages, by zipfile and zip,
        and copies whose directory lies."""
        with zipfile.ZipFile(self.path("made.zip"), "w", zipfile.ZIP_STORED) as z:
            for i in range(12):
                z.writestr("m%02d.bin" % i, bytes([i]) * 50000)
        made = self.read("made.zip")
        os.remove(self.path("made.zip"))
        end = made.rindex(b"PK\x05\x06")
        directory = int.from_bytes(made[end + 16:end + 20], "little")
        cases = {
            "true.zip": made,
            "offsets.zip": patched(made, directory + 42, (123456).to_bytes(4, "little")),
            "past_end.zip": patched(made, end + 16, (0x7FFFFFFF).to_bytes(4, "little")),
            "count.zip": patched(made, end + 10, b"\xff\xff"),
            "cut.zip": made[:directory + 100],
        }
        source = self.path("src")
        os.makedirs(source)
        with open(os.path.join(source, "big.bin"), "wb") as f:
            f.write(os.urandom(200000))
        subprocess.run(["zip", "-q", "-0", self.path("zipped.zip"), "big.bin", "big.bin"], cwd=source,
                       check=True)
        cases["zipped.zip"] = self.read("zipped.zip")
        os.remove(self.path("zipped.zip"))
        return cases

    def update(self, name, data, cold, strace=None):
        self.write(name, data)
        if cold:
            evict(self.path(name))
        if strace is None:
            return run([name, "note.txt"], self.dir) + (self.read(name),)
        result = subprocess.run([*STRACE, "-f", "-o", "/dev/null", *strace, VESKER, name, "note.txt"],
                                cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        return result.returncode, result.stdout, self.read(name)

    def test_cold_and_warm_alike(self):
        self.write("note.txt", NOTE)
        for name, data in self.archives().items():
            with self.subTest(archive=name):
                warm = self.update(name, data, cold=False)
                self.assertEqual(self.update(name, data, cold=True), warm)

    @unittest.skipUnless(have("strace"), "strace is not installed")
    def test_failing_prefetch_calls_change_nothing(self):
        self.write("note.txt", NOTE)
        injections = [
            ["-e", "inject=preadv2:error=EAGAIN"],  # every page found cold
            ["-e", "inject=preadv2:error=EINVAL"],  # a kernel without the probe
            ["-e", "inject=preadv2:error=EOPNOTSUPP"],
            ["-e", "inject=preadv2:error=EAGAIN", "-e", "inject=fadvise64:error=EINVAL"],
            ["-e", "inject=preadv2:error=EAGAIN", "-e", "inject=fadvise64:error=EIO:when=2+"],
        ]
        for name, data in self.archives().items():
            warm = self.update(name, data, cold=False)
            for strace in injections:
                with self.subTest(archive=name, strace=strace):
                    self.assertEqual(self.update(name, data, cold=True, strace=strace), warm)

    @unittest.skipUnless(have("strace"), "strace is not installed")
    def test_wildcard_run_cold_with_failing_window(self):
        self.write("note.txt", NOTE)
        archives = self.archives()
        outcomes = []
        for injection in ([], ["-e", "inject=fadvise64:error=EINVAL"]):
            for name, data in archives.items():
                self.write(name, data)
                evict(self.path(name))
            result = subprocess.run([*STRACE, "-f", "-o", "/dev/null", *injection, VESKER, "*.zip",
                                     "note.txt"], cwd=self.dir, capture_output=True, timeout=20)
            outcomes.append((result.returncode, result.stdout,
                             [self.read(name) for name in sorted(archives)]))
        for name, data in archives.items():
            self.write(name, data)
        code, out = run(["*.zip", "note.txt"], self.dir)
        warm = (code, out, [self.read(name) for name in sorted(archives)])
        self.assertEqual(outcomes[0], warm)
        self.assertEqual(outcomes[1], warm)


    def many_cold(self, count):
        """`count` small archives made by zip under many/, evicted."""
        source = self.path("src_small")
        os.makedirs(source)
        with open(os.path.join(source, "m.txt"), "wb") as f:
            f.write(b"a small member\n" * 20)
        subprocess.run(["zip", "-q", self.path("small.zip"), "m.txt"], cwd=source, check=True)
        small = self.read("small.zip")
        os.makedirs(self.path("many"))
        for i in range(count):
            self.write("many/a%03d.zip" % i, small)
        self.evict_many()

    def evict_many(self):
        os.sync()
        for name in os.listdir(self.path("many")):
            evict(self.path("many/" + name), sync=False)

    @unittest.skipUnless(have("strace"), "strace is not installed")
    def test_the_window_never_opens_the_archive_being_updated(self):
        """Under strace -f, no thread but the main one opens an archive
        between the main thread's open of it and its close, over two
        patterns, each of which starts a window of its own."""
        self.write("note.txt", NOTE)
        self.many_cold(150)
        trace = self.path("trace.txt")
        result = subprocess.run([*STRACE, "-f", "-qq", "-o", trace, "-e", "trace=openat,close",
                                 VESKER, "many/a0*.zip", "many/a1*.zip", "note.txt"], cwd=self.dir,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout[-300:])
        with open(trace) as f:
            lines = f.read().splitlines()
        main = lines[0].split()[0]
        helpers, open_now, descriptors = set(), None, {}
        for line in lines:
            thread, call = line.split(None, 1)
            name = call.split('"')[1] if call.startswith("openat(") and '"' in call else None
            if thread == main and name and name.endswith(".zip") and "= " in call:
                fd = call.rsplit("= ", 1)[1].split()[0]
                open_now, descriptors[fd] = name, name
            elif thread == main and call.startswith("close("):
                if descriptors.pop(call[6:].split(")")[0], None) == open_now:
                    open_now = None
            elif thread != main and name:
                helpers.add(thread)
                self.assertNotEqual(name, open_now, "opened by the window while being updated")
        self.assertTrue(helpers, "the window ran on no helper thread")

    def test_few_descriptors_never_fail_the_runs_own_open(self):
        """With one descriptor to spare, the window's helper may hold it
        just when the run opens its next archive: the run's open must get
        it all the same."""
        self.write("note.txt", NOTE)
        self.many_cold(2000)
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                self.evict_many()
                result = subprocess.run(["bash", "-c", 'ulimit -n 6; exec "$0" "$@"', VESKER, "many/*.zip",
                                         "note.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout[-300:])
                self.assertEqual(result.stdout.count(b",  Updating  \n"), 2000)

    # ThreadSanitizer runs a signal's handler only at a call it intercepts,
    # and flock is none: the break would wait until the lock is free.
    @unittest.skipIf(os.environ.get("VESKER_TSAN"), "a ThreadSanitizer build defers the break")
    def test_a_break_ends_a_cold_wildcard_run_at_once(self):
        """The run waits for the lock of an archive while the window is
        asked for; a break (and the ticks that end the wait) must reach the
        main thread, not the helper."""
        self.write("note.txt", NOTE)
        self.many_cold(300)
        holder = open(self.path("many/a150.zip"), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            child = subprocess.Popen([VESKER, "many/*.zip", "note.txt"], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            out = b""
            while b"a150.zip" not in out:
                chunk = os.read(child.stdout.fileno(), 65536)
                self.assertTrue(chunk, out[-300:])
                out += chunk
            time.sleep(0.2)
            self.assertIsNone(child.poll())  # waiting for the lock
            child.send_signal(signal.SIGINT)
            rest, _ = child.communicate(timeout=5)
        finally:
            holder.close()
        self.assertEqual(child.returncode, 255)
        self.assertTrue((out + rest).endswith(b"^C\n"), (out + rest)[-200:])

if __name__ == "__main__":
    unittest.main()
