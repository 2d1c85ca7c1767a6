"""What stderr says: the reason behind each "ERROR (#n)" and "Unable to write
to file", the wait for another run's lock, and nothing otherwise; and names
written byte for byte when stdout is a pipe."""

import fcntl
import os
import signal
import struct
import subprocess
import time
import unittest
import zipfile

from vesker_run import TAG, VESKER, TempDirTest, have, with_comment

NOTE = b"stamped\r\n"


def run_for_stderr(args, cwd, preexec_fn=None):
    """(exit code, stdout, stderr) of a batch run with stdin from /dev/null."""
    result = subprocess.run([VESKER, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=20, preexec_fn=preexec_fn)
    return result.returncode, result.stdout, result.stderr


class Reasons(TempDirTest):
    def setUp(self):
        super().setUp()
        self.write("note.txt", NOTE)
        self.archive = self.make_python_archive("plain.zip", {"a.bin": os.urandom(3000)}, b"old",
                                                compression=zipfile.ZIP_STORED)

    def test_each_failure_gets_its_reason(self):
        self.write("readonly.zip", self.archive)
        os.chmod(self.path("readonly.zip"), 0o444)
        os.mkdir(self.path("folder.zip"))
        limit = 2048  # below the end record: the comment cannot be written

        def small_file_limit():
            import resource
            import signal
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        cases = [
            # archive, header, stdout's last line, reason, limit
            ("readonly.zip", "note.txt", b"ERROR (#5) Opening file.", "readonly.zip", "Permission denied", None),
            ("folder.zip", "note.txt", b"ERROR (#5) Opening file.", "folder.zip", "Is a directory", None),
            ("missing.zip", "note.txt", b"ERROR (#2) Opening file.", "missing.zip", "No such file or directory",
             None),
            ("plain.zip", "missing.txt", b"ERROR (#2) Opening file.", "missing.txt", "No such file or directory",
             None),
            ("plain.zip", "note.txt", b"Unable to write to file", "plain.zip", "File too large", small_file_limit),
        ]
        for archive, header, last_line, failed, reason, preexec in cases:
            with self.subTest(archive=archive, header=header):
                code, out, err = run_for_stderr([archive, header], self.dir, preexec)
                self.assertEqual(code, 2, out)
                self.assertEqual(out.rstrip(b"\n").split(b"\n")[-1], last_line)
                self.assertEqual(err, b"vesker: " + self.path(failed).encode() + b": " + reason.encode() + b"\n")
        self.assertEqual(self.read("plain.zip"), self.archive)  # the failed write was undone
        self.assertEqual(self.read("readonly.zip"), self.archive)

    def test_the_reason_comes_after_the_last_console_line(self):
        # stdout and stderr the same pipe, as 2>&1 makes them.
        self.write("nul.txt", b"a\0b")
        self.write("zip.txt", self.archive)
        self.write("eleven.txt", b"".join(b"line %d\n" % n for n in range(1, 12)))
        cases = [
            ("plain.zip", "nul.txt", "nul.txt", "not a text file"),
            ("plain.zip", "zip.txt", "zip.txt", "not a text file"),
            ("plain.zip", "eleven.txt", "eleven.txt", "more than 10 lines; the 11th starts at byte 71"),
            ("plain.zip", "missing.txt", "missing.txt", "No such file or directory"),
            ("missing.zip", "note.txt", "missing.zip", "No such file or directory"),
        ]
        for archive, header, failed, reason in cases:
            with self.subTest(header=header, archive=archive):
                result = subprocess.run([VESKER, archive, header], cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
                self.assertEqual(result.returncode, 2)
                last = b"vesker: " + self.path(failed).encode() + b": " + reason.encode() + b"\n"
                self.assertTrue(result.stdout.endswith(b"\n" + last), result.stdout)
                self.assertEqual(result.stdout.count(b"vesker: "), 1, result.stdout)

    @unittest.skipUnless(have("strace"), "strace is not installed: no cut is made to fail")
    def test_a_cut_that_fails_is_told_and_the_new_comment_stays(self):
        # A shorter comment is written and its length too; the cut behind it
        # fails: the archive reads with the new comment, the old one's tail
        # stays behind it, and stderr says so; the exit code is 0.
        long_comment = self.make_python_archive("long.zip", {"a.txt": b"alpha"}, b"x" * 300)
        for options in ([], ["--sync"]):
            with self.subTest(options=options):
                self.write("long.zip", long_comment)
                result = subprocess.run(["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o",
                                         os.devnull, "-e", "inject=ftruncate:error=EIO", VESKER, "-q", *options,
                                         "long.zip", "note.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout), (0, b""))
                self.assertEqual(result.stderr, b"vesker: " + self.path("long.zip").encode() +
                                 b": not cut behind the new comment: Input/output error\n")
                self.assertEqual(len(self.read("long.zip")), len(long_comment))
                with zipfile.ZipFile(self.path("long.zip")) as z:
                    self.assertEqual(z.comment, TAG + NOTE)

    def test_each_archive_without_a_readable_comment_says_what_was_wrong(self):
        """The listing reads the stored comment as the editor does (a batch
        run mends a length past the end): each archive left out says why."""
        end = self.archive.rindex(b"PK\x05\x06")
        field = end + 20
        past_end = self.archive[:field] + (500).to_bytes(2, "little") + b"old"
        cases = [
            ("text.zip", b"no archive here", "no end record found"),
            # An end record whose directory of one entry is not in front of it.
            ("lying.zip", b"junk" * 10 + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, 46, 0, 0),
             "no end record found whose central directory checks out (1 looked at)"),
            ("past.zip", past_end, "the comment length runs past the end of the file (500 bytes stated, 3 there)"),
            ("cut.zip", self.archive[:field + 1], "the end record is cut short"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                self.write(name, data)
                code, out, err = run_for_stderr(["--list", name], self.dir)
                self.assertEqual((code, out), (3, b""))
                self.assertEqual(err, b"vesker: " + self.path(name).encode() + b": " + reason.encode() + b"\n")

    def test_a_file_size_limit_set_in_the_shell_fails_the_write_which_is_undone(self):
        # bash sets the limit with SIGXFSZ at its default disposition, which
        # would end the program in the middle of its write: the limit lies
        # below the archive's end (no byte written), and inside the new
        # comment (a write that stops partway).
        limit_blocks = 3  # bash counts 1 KiB blocks
        self.write("big.zip", self.archive)
        self.make_python_archive("fits.zip", {"a.bin": os.urandom(limit_blocks * 1024 - 131)}, b"old",
                                 compression=zipfile.ZIP_STORED)
        self.assertLess(os.path.getsize(self.path("fits.zip")), limit_blocks * 1024)
        # Undone, a length past the end of the file (which the write would
        # mend) is put back as it was, not as the bytes there.
        fits = self.read("fits.zip")
        self.write("past.zip", fits[:-5] + (300).to_bytes(2, "little") + b"old")
        for name in ("big.zip", "fits.zip", "past.zip"):
            with self.subTest(archive=name):
                before = self.read(name)
                result = subprocess.run(
                    ["bash", "-c", 'ulimit -f %d; exec "$0" "$@"' % limit_blocks, VESKER, name, "note.txt"],
                    cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                    preexec_fn=lambda: signal.signal(signal.SIGXFSZ, signal.SIG_DFL))
                self.assertEqual(result.returncode, 2, result.stdout[-200:])
                self.assertTrue(result.stdout.endswith(b",  Updating  \nUnable to write to file\n"),
                                result.stdout[-200:])
                self.assertEqual(result.stderr, b"vesker: " + self.path(name).encode() + b": File too large\n")
                self.assertEqual(self.read(name), before)

    def test_stderr_empty_only_when_all_went_well(self):
        self.write("text.zip", b"not an archive")
        for archive, want_code, want_err in (
                ("plain.zip", 0, b""),
                ("text.zip", 3, b"vesker: " + self.path("text.zip").encode() + b": no end record found\n")):
            with self.subTest(archive):
                code, out, err = run_for_stderr([archive, "note.txt"], self.dir)
                self.assertEqual(code, want_code, out)
                self.assertEqual(err, want_err)
        self.assertEqual(self.read("plain.zip"), with_comment(self.archive, TAG + NOTE))


class NamesOnAPipe(TempDirTest):
    def test_name_bytes_go_out_as_they_are(self):
        # On a pipe a script reads the real name: ESC, CR, LF and bytes
        # outside UTF-8 included.
        name = b"a\x1b[31mred\rcr\nlf\xffbad\xc2\x9bc1.zip"
        before = self.make_python_archive("plain.zip", {"a.txt": b"hello"})
        path = os.path.join(self.dir.encode(), name)
        os.rename(self.path("plain.zip"), path)
        self.write("note.txt", NOTE)
        code, out, err = run_for_stderr(["a*.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertIn(b"\nScanning " + path + b",  Updating  \n", out)
        self.assertEqual(err, b"")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), with_comment(before, TAG + NOTE))


class LockWait(TempDirTest):
    def test_a_wait_for_the_lock_is_said_once(self):
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"old")
        self.write("note.txt", NOTE)
        with open(self.path("a.zip"), "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            child = subprocess.Popen([VESKER, "a.zip", "note.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            expected = b"vesker: waiting for another run to finish with " + self.path("a.zip").encode() + b"\n"
            said = b""
            deadline = time.time() + 10
            while len(said) < len(expected) and time.time() < deadline:
                said += os.read(child.stderr.fileno(), 4096)
            self.assertEqual(said, expected)
            time.sleep(0.5)  # several ticks of the wait: still said only once
            self.assertIsNone(child.poll())
            self.assertEqual(self.read("a.zip"), before)
            fcntl.flock(holder, fcntl.LOCK_UN)
            out, rest = child.communicate(timeout=10)
        self.assertEqual(child.returncode, 0, out)
        self.assertEqual(rest, b"")
        self.assertEqual(self.read("a.zip"), with_comment(before, TAG + NOTE))

    def test_an_uncontended_lock_says_nothing(self):
        self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"old")
        self.write("note.txt", NOTE)
        code, out, err = run_for_stderr(["a.zip", "note.txt"], self.dir)
        self.assertEqual((code, err), (0, b""))


if __name__ == "__main__":
    unittest.main()
