"""--sync in batch runs, beside what the power-failure harness shows: the
console lines and exit codes are those of a run without it; its barriers
are gathered over a window of archives (one syncfs between the halves, one
at the window's end), a run without it makes none; the window ends before
waiting for a lock, with its archives finished and unlocked, when
descriptors run short, and before an archive it holds is read again."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from power_failure import strace_prefix
from test_scripts import blocked_in_pipe_write
from vesker_run import TAG, VESKER, TempDirTest, have, read_until, run_with_stderr, with_comment

NOTE = b"a new line\r\n"
COMMENT = TAG + NOTE


class SyncRuns(TempDirTest):
    def make_many(self, count, comment=b"old"):
        """many/a000.zip... , each of one member, with this comment."""
        os.mkdir(self.path("many"))
        first = self.make_python_archive("many/a000.zip", {"a.txt": b"hello " * 50}, comment)
        for i in range(1, count):
            self.write("many/a%03d.zip" % i, first)
        return first

    def barrier_calls(self, *args):
        """The barrier calls (fdatasync, fsync, syncfs) of a run that ends
        with exit code 0, in the order made."""
        trace = self.path("trace.txt")
        command = strace_prefix(trace)[:-2] + ["-e", "trace=fdatasync,fsync,syncfs", VESKER, *args]
        result = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout[-300:])
        with open(trace) as f:
            return re.findall(r"^\d+\s+(\w+)\(", f.read(), re.M)

    def test_lines_and_exit_codes_as_without(self):
        """A mixed run, once without --sync and once with it, on the same
        archives: the same stdout, stderr, exit code and bytes."""
        self.write("note.txt", NOTE)
        results = []
        for options in ([], ["--sync"]):
            with self.subTest(options=options):
                shutil.rmtree(self.path("many"), ignore_errors=True)
                first = self.make_many(40)
                self.write("many/a005.zip", with_comment(first, COMMENT))  # holds it already
                self.write("many/a017.zip", b"not an archive")
                self.write("many/a018.zip", with_comment(first, b"o" * 300))  # shrinks
                os.remove(self.path("many/a030.zip"))
                os.mkdir(self.path("many/a030.zip"))  # fails to open
                result = run_with_stderr([*options, "--keep-going", "many/*.zip", "note.txt"], self.dir)
                archives = {name: self.read("many/" + name) for name in sorted(os.listdir(self.path("many")))
                            if name != "a030.zip"}
                results.append((result, archives))
        (code, out, err), archives = results[0]
        self.assertEqual(code, 2, out[-300:])
        self.assertIn(b"a017.zip,  Unable to find comment.\n", out)
        self.assertEqual(archives["a000.zip"], with_comment(first, COMMENT))
        self.assertEqual(results[1], results[0])

    @unittest.skipUnless(have("strace"), "strace is not installed: the barriers are not counted")
    def test_barriers_are_gathered_over_a_window(self):
        """150 archives whose comments grow: with --sync, two syncfs calls
        for each window of archives (between the halves, and at its end)
        and no fdatasync; without it, no barrier at all."""
        self.write("note.txt", NOTE)
        first = self.make_many(150)
        counts = {}
        for options in ([], ["--sync"]):
            for i in range(150):
                self.write("many/a%03d.zip" % i, first)
            calls = self.barrier_calls(*options, "many/*.zip", "note.txt")
            counts[" ".join(options)] = {name: calls.count(name) for name in set(calls)}
            self.assertEqual(self.read("many/a149.zip"), with_comment(first, COMMENT))
        self.assertEqual(counts[""], {})
        syncfs = counts["--sync"].pop("syncfs")
        self.assertEqual(counts["--sync"], {})
        self.assertTrue(syncfs % 2 == 0 and 2 <= syncfs <= 2 * 150 / 16, syncfs)
        # One archive alone gets an fdatasync of its own for each barrier:
        # a syncfs would flush what other programs wrote as well.
        self.write("many/a000.zip", first)
        self.assertEqual(self.barrier_calls("--sync", "many/a000.zip", "note.txt"), ["fdatasync"] * 2)

    @unittest.skipUnless(have("strace"), "strace is not installed: the barriers are not counted")
    def test_a_window_over_two_file_systems_gets_an_fdatasync_of_each(self):
        """One archive here and one in /dev/shm: no syncfs of one file
        system would do for the other, so each archive gets its own
        fdatasync, for each of the window's two barriers."""
        if os.stat(self.dir).st_dev == os.stat("/dev/shm").st_dev or not os.access("/dev/shm", os.W_OK):
            self.skipTest("/dev/shm is not a file system of its own")
        self.write("note.txt", NOTE)
        first = self.make_python_archive("here.zip", {"a.txt": b"hello"}, b"old")
        elsewhere = "/dev/shm/vesker-sync-%d.zip" % os.getpid()
        with open(elsewhere, "wb") as f:
            f.write(first)
        self.addCleanup(os.remove, elsewhere)
        self.assertEqual(self.barrier_calls("--sync", "here.zip", elsewhere, "note.txt"), ["fdatasync"] * 4)
        with open(elsewhere, "rb") as f:
            self.assertEqual(f.read(), with_comment(first, COMMENT))
        self.assertEqual(self.read("here.zip"), with_comment(first, COMMENT))

    def test_the_window_ends_before_waiting_for_a_lock(self):
        """Another process holds the lock of the fourth archive: the three
        before it are finished and unlocked while the run waits, its line
        is shown while it waits, as without --sync, and the run goes on
        once the lock is free."""
        self.write("note.txt", NOTE)
        first = self.make_many(6)
        holder = open(self.path("many/a003.zip"), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            child = subprocess.Popen([VESKER, "--sync", "many/*.zip", "note.txt"], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            err = read_until(child.stderr, b"waiting for another run")
            self.assertIn(b"vesker: waiting for another run to finish with " + self.path("many/a003.zip").encode(),
                          err)
            shown = read_until(child.stdout, b"a003.zip,  ")
            self.assertTrue(shown.endswith(b"Scanning " + self.path("many/a003.zip").encode() + b",  "), shown)
            self.assertIsNone(child.poll())
            for i in range(3):
                name = "many/a%03d.zip" % i
                self.assertEqual(self.read(name), with_comment(first, COMMENT), name)
                with open(self.path(name), "rb") as f:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)  # not held any more
        finally:
            holder.close()
        out, _ = child.communicate(timeout=20)
        out = shown + out
        self.assertEqual(child.returncode, 0, out[-300:])
        self.assertEqual(out.count(b",  Updating  \n"), 6)
        for i in range(6):
            self.assertEqual(self.read("many/a%03d.zip" % i), with_comment(first, COMMENT))

    @unittest.skipUnless(have("strace"), "strace is not installed: no barrier is made to fail")
    def test_every_archive_a_failed_barrier_undid_is_reported(self):
        """The window's syncfs fails: every archive of the window is put back,
        and each is reported, with its line and its reason, before the run
        ends, with --keep-going or without."""
        self.write("note.txt", NOTE)
        for options in ([], ["--keep-going"]):
            with self.subTest(options=options):
                shutil.rmtree(self.path("many"), ignore_errors=True)
                first = self.make_many(4)
                command = strace_prefix(self.path("trace.txt"))[:-2] + [
                    "-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO", VESKER, "--sync", *options,
                    "many/*.zip", "note.txt"]
                result = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=60)
                self.assertEqual(result.returncode, 2, result.stdout[-300:])
                self.assertTrue(result.stdout.endswith(b"Unable to write to file\n" * 4), result.stdout[-300:])
                self.assertEqual(result.stderr, b"".join(
                    b"vesker: %s: Input/output error\n" % self.path("many/a%03d.zip" % i).encode()
                    for i in range(4)))
                for i in range(4):
                    self.assertEqual(self.read("many/a%03d.zip" % i), first)

    @unittest.skipUnless(have("strace"), "strace is not installed: no barrier is made to fail")
    def test_a_failure_that_ends_the_run_is_reported_after_the_window_it_ends(self):
        """A missing archive after the window ends the run; the window's
        failed barrier is reported first, and the missing archive still
        gets its own line and reason."""
        self.write("note.txt", NOTE)
        first = self.make_many(3)
        command = strace_prefix(self.path("trace.txt"))[:-2] + [
            "-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO", VESKER, "--sync", "many/*.zip", "missing.zip",
            "note.txt"]
        result = subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2, result.stdout[-300:])
        self.assertTrue(result.stdout.endswith(b"Unable to write to file\n" * 3 + b"Scanning " +
                                               self.path("missing.zip").encode() + b",  \nERROR (#2) Opening file.\n"),
                        result.stdout[-400:])
        self.assertEqual(result.stderr, b"".join(
            b"vesker: %s: Input/output error\n" % self.path("many/a%03d.zip" % i).encode() for i in range(3)) +
            b"vesker: %s: No such file or directory\n" % self.path("missing.zip").encode())
        for i in range(3):
            self.assertEqual(self.read("many/a%03d.zip" % i), first)

    @unittest.skipUnless(have("strace"), "strace is not installed: no file system without locks is made")
    def test_an_archive_named_twice_without_locks_ends_the_window(self):
        """Where flock fails (ENOLCK, as on a file system without locks),
        the second open of an archive already in the window would find it
        half written (an exact comment that grows would look like bytes
        after the old one): the window ends first, and the archive, named
        twice, is stamped as a run without --sync stamps it."""
        self.write("note.txt", NOTE)
        self.write("exact.txt", b"version 1.2.3")
        for options, old, comment in (([], b"old", COMMENT), ([], b"o" * 300, COMMENT),
                                      (["--exact"], b"old", b"version 1.2.3")):
            with self.subTest(options=options, old=len(old)):
                first = self.make_python_archive("twice.zip", {"a.txt": b"hello"}, old)
                header = "exact.txt" if options else "note.txt"
                result = subprocess.run(["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null",
                                         "-e", "inject=flock:error=ENOLCK",
                                         VESKER, "--sync", *options, "twice.zip", "twice.zip", header],
                                        cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout[-300:])
                self.assertEqual(result.stdout.count(b",  Updating  \n"), 2)
                self.assertEqual(self.read("twice.zip"), with_comment(first, comment))

    def test_a_reader_gone_where_sigpipe_is_ignored_is_a_failed_write(self):
        # As without --sync: the run goes on, every archive is stamped, and
        # stderr says the output was lost; the exit code is the run's.
        self.write("note.txt", NOTE)
        first = self.make_many(300)
        result = subprocess.run(["bash", "-c", "trap '' PIPE; \"$0\" --sync 'many/*.zip' note.txt | head -c 10 >/dev/null; "
                                 "echo ${PIPESTATUS[0]} >&2", VESKER], cwd=self.dir, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        self.assertEqual(result.stderr, b"vesker: standard output: Broken pipe\n0\n")
        for i in range(300):
            self.assertEqual(self.read("many/a%03d.zip" % i), with_comment(first, COMMENT), i)

    def test_a_break_finishes_the_window_first(self):
        """stdout is a pipe that nobody reads, so the run blocks in a write
        while its window holds archives half written (shrinking comments:
        the new length written, the old tail not yet cut). A break, or the
        reader going away, finishes the window before the run ends: every
        archive is whole, old or new, and each one reported is new."""
        self.write("note.txt", NOTE)
        first = self.make_many(120, b"o" * 300)
        stamped = with_comment(first, COMMENT)
        for how in ("SIGINT", "reader gone"):
            with self.subTest(how=how):
                for i in range(120):
                    self.write("many/a%03d.zip" % i, first)
                reader, writer = os.pipe()
                fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)  # full after some 60 lines
                child = subprocess.Popen([VESKER, "--sync", "many/*.zip", "note.txt"], cwd=self.dir,
                                         stdout=writer, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                os.close(writer)
                deadline = time.time() + 10
                while not blocked_in_pipe_write(child.pid) and time.time() < deadline:
                    time.sleep(0.02)
                self.assertTrue(blocked_in_pipe_write(child.pid), "the run never filled its output")
                out = b""
                if how == "SIGINT":
                    child.send_signal(signal.SIGINT)
                    _, err = child.communicate(timeout=20)
                    out = os.read(reader, 1 << 16)
                    self.assertEqual((child.returncode, err), (255, b"vesker: interrupted\n"))
                else:
                    os.close(reader)
                    _, err = child.communicate(timeout=20)
                    self.assertEqual((child.returncode, err), (141, b""))
                if how == "SIGINT":
                    os.close(reader)
                archives = [self.read("many/a%03d.zip" % i) for i in range(120)]
                self.assertLess(archives.count(stamped), 120)  # the run was cut short
                for i, data in enumerate(archives):
                    self.assertIn(data, (first, stamped), "a%03d.zip is half written" % i)
                for line in out.split(b"\n")[:-1]:
                    reported = re.match(rb"Scanning .*/(a\d+\.zip),  Updating  $", line)
                    if reported:
                        self.assertEqual(self.read("many/" + reported.group(1).decode()), stamped)

    def test_few_descriptors_end_the_window_early(self):
        """With few descriptors the window holds what leaves some free: it
        ends before the run lists the next directory or looks up a name's
        letter case, and no open fails; the lines are those of a run
        without --sync."""
        self.write("note.txt", NOTE)
        first = self.make_many(60)
        os.mkdir(self.path("more"))
        for i in range(30):
            self.write("more/b%02d.zip" % i, first)
        os.rename(self.path("more/b29.zip"), self.path("more/B29.ZIP"))
        args = ["many/*.zip", "more/b0*.zip", "more/b10.zip", "more/b11.zip", "more/b29.zip", "more/b*.zip",
                "note.txt"]
        expected = None
        for limit in (None, 5, 6, 8, 12, 21, 40):
            with self.subTest(limit=limit):
                for name in os.listdir(self.path("many")):
                    self.write("many/" + name, first)
                for name in os.listdir(self.path("more")):
                    self.write("more/" + name, first)
                options = [] if limit is None else ["--sync"]
                result = subprocess.run(["bash", "-c", 'ulimit -n %d; exec "$0" "$@"' % (limit or 1024), VESKER,
                                         *options, *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout[-300:])
                expected = expected or result.stdout
                self.assertEqual(result.stdout, expected)
                self.assertIn(b"more/B29.ZIP,  Updating", result.stdout)
                for directory in ("many", "more"):
                    for name in os.listdir(self.path(directory)):
                        self.assertEqual(self.read(directory + "/" + name), with_comment(first, COMMENT), name)


if __name__ == "__main__":
    unittest.main()
