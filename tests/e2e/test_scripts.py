"""Vesker run from scripts, as a release engineer runs it: in bash, over
lists of archives, with --quiet, --keep-going, --wait, --exact and
--preserve-mtime, several runs at once, and breaks while nobody reads the
output."""

import fcntl
import os
import signal
import subprocess
import time
import unittest
import zipfile

from vesker_run import TAG, VESKER, TempDirTest, have, with_comment

NOTE = b"Stamped by the release script\n"
COMMENT = TAG + b"Stamped by the release script\r\n"
SIGNAL_WORDS = {signal.SIGINT: b"interrupted", signal.SIGTERM: b"terminated", signal.SIGHUP: b"hangup"}


class ScriptTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.write("note.txt", NOTE)
        self.before = {}

    def archive(self, name, comment=b"old"):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        self.before[name] = self.make_python_archive(name, {"member.txt": name.encode()}, comment)

    def bash(self, script, timeout=60, stdin=subprocess.DEVNULL):
        """Runs the script in bash in the test's directory, with `vesker` on
        PATH; gives the finished process."""
        tools = self.path("tools")
        if not os.path.exists(tools):
            os.mkdir(tools)
            os.symlink(VESKER, os.path.join(tools, "vesker"))
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], LC_ALL="C")
        return subprocess.run(["bash", "-c", "set -u\n" + script], cwd=self.dir, env=env, stdin=stdin,
                              capture_output=True, timeout=timeout)

    def reason(self, name, reason):
        return b"vesker: " + self.path(name).encode() + b": " + reason + b"\n"

    def assert_stamped(self, *names):
        for name in names:
            self.assertEqual(self.read(name), with_comment(self.before[name], COMMENT), name)

    def assert_unchanged(self, *names):
        for name in names:
            self.assertEqual(self.read(name), self.before[name], name)


# Holds the lock of the archive named in $1 in a background process, as
# another run would, until `release` kills it.
HOLD_LOCK = r"""
hold() {
  ( flock 9 && exec sleep 60 ) 9<"$1" >/dev/null 2>&1 &
  holder=$!
  until ! flock -n "$1" true; do sleep 0.02; done
}
release() { kill "$holder"; wait "$holder" 2>/dev/null; true; }
"""


@unittest.skipUnless(have("bash") and have("flock"), "bash or flock is not installed: lock waits are not tested")
class LockWaits(ScriptTest):
    def test_wait_gives_up_after_the_seconds_given(self):
        self.archive("a.zip")
        result = self.bash(HOLD_LOCK + r"""
hold a.zip
start=$(date +%s%N)
vesker --quiet --wait=1 a.zip note.txt; code=$?
end=$(date +%s%N)
release
echo "$code $(( (end - start) / 1000000 ))"
""")
        code, waited = result.stdout.split()
        self.assertEqual(code, b"2")
        self.assertGreaterEqual(int(waited), 1000)
        self.assertLess(int(waited), 2000)
        self.assertEqual(result.stderr, b"vesker: waiting for another run to finish with " +
                         self.path("a.zip").encode() + b"\n" + self.reason("a.zip", b"locked by another run"))
        self.assert_unchanged("a.zip")

    def test_no_wait_is_a_failed_open_at_once(self):
        self.archive("a.zip")
        result = self.bash(HOLD_LOCK + r"""
hold a.zip
vesker --no-wait a.zip note.txt | tail -n 2; echo "code ${PIPESTATUS[0]}"
vesker --wait=0 a.zip note.txt | tail -n 2; echo "code ${PIPESTATUS[0]}"
release
vesker --no-wait a.zip note.txt >/dev/null; echo "code $?"
""")
        line = b"Scanning " + self.path("a.zip").encode() + b",  \nERROR (#33) Opening file.\ncode 2\n"
        self.assertEqual(result.stdout, line * 2 + b"code 0\n")
        self.assertEqual(result.stderr, self.reason("a.zip", b"locked by another run") * 2)
        self.assert_stamped("a.zip")


def unzip_shows(comment, name):
    """What `unzip -z` writes for an archive with this comment: a line end
    behind it where it has none of its own."""
    return b"Archive:  " + name.encode() + b"\n" + comment + (b"" if comment.endswith(b"\n") else b"\n")


@unittest.skipUnless(have("bash") and have("unzip"), "bash or unzip is not installed: --exact is not tested")
class ExactComments(ScriptTest):
    """The header's bytes are the comment: no tag line, no CR LF, no cut;
    read back byte for byte by Python's zipfile and unzip -z."""

    def assert_comment(self, name, comment):
        with zipfile.ZipFile(self.path(name)) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, comment)
        shown = subprocess.run(["unzip", "-z", name], cwd=self.dir, capture_output=True)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertEqual(shown.stdout, unzip_shows(comment, name))

    def test_the_header_bytes_are_the_comment(self):
        longest = b"".join(b"line %05d of the longest comment\n" % n for n in range(1900))
        longest += b"x" * (65535 - len(longest))
        cases = [
            ("json", b'{"version": "2.3.1", "commit": "4f2a9c1", "series": "Sample", "number": 7}'),
            ("lf-only", b"first line\nsecond line, no CR\n\nafter a blank line\n"),
            ("no-line-end", b"4f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a39"),
            ("longest", longest),
        ]
        for label, header in cases:
            with self.subTest(header=label):
                self.archive("a.zip")
                self.write("header", header)
                result = self.bash("vesker --quiet --exact a.zip header")
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertEqual(self.read("a.zip"), with_comment(self.before["a.zip"], header))
                self.assert_comment("a.zip", header)

    def test_any_byte_may_stand_in_it(self):
        # NUL, CR without LF, Ctrl-Z and bytes outside UTF-8: unzip -z stops
        # its output at the NUL, so zipfile and the bytes tell.
        header = b"a\x00b\rc\x1ad\xff\xfe\r\n"
        self.archive("a.zip")
        self.write("header", header)
        result = self.bash("vesker --quiet --exact a.zip header")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(self.read("a.zip"), with_comment(self.before["a.zip"], header))
        with zipfile.ZipFile(self.path("a.zip")) as z:
            self.assertEqual(z.comment, header)

    def test_one_byte_more_than_a_comment_holds_is_refused(self):
        self.archive("a.zip")
        self.write("header", b"y" * 65536)
        result = self.bash("vesker --quiet --exact a.zip header")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, self.reason("header", b"longer than 65,535 bytes"))
        self.assert_unchanged("a.zip")


@unittest.skipUnless(have("bash"), "bash is not installed: letter case is not tested")
class LetterCase(ScriptTest):
    def test_the_line_and_stderr_show_the_archive_opened(self):
        self.archive("notes.zip")
        self.archive("Release.ZIP")
        # The header's line stays as given.
        result = self.bash("vesker Notes.zip release NOTE.TXT | grep -e Reading -e Scanning; "
                           "vesker --no-wait NOTES missing note.txt 2>&1 >/dev/null | tail -n 1")
        self.assertEqual(result.stdout, b"Reading header file " + self.path("NOTE.TXT").encode() + b"\n"
                         b"Scanning " + self.path("notes.zip").encode() + b",  Updating  \n"
                         b"Scanning " + self.path("Release.ZIP").encode() + b",  Updating  \n" +
                         self.reason("missing.ZIP", b"No such file or directory"))
        self.assert_stamped("notes.zip", "Release.ZIP")

    def test_several_spellings_and_none_exact_open_nothing(self):
        for name in ("notes.zip", "NOTES.ZIP", "Notes.Zip", "later.zip"):
            self.archive(name)
        result = self.bash("vesker Notes.zip later.zip note.txt | tail -n 2; echo ${PIPESTATUS[0]}")
        self.assertEqual(result.stdout, b"Scanning " + self.path("Notes.zip").encode() + b",  \n"
                         b"ERROR (#2) Opening file.\n2\n")
        self.assertEqual(result.stderr, self.reason(
            "Notes.zip", b"ambiguous letter case: NOTES.ZIP, Notes.Zip, notes.zip"))
        self.assert_unchanged("notes.zip", "NOTES.ZIP", "Notes.Zip", "later.zip")
        # An exact name is no question; with --keep-going the run goes on.
        result = self.bash("vesker -q -k NOTES.zip notes.zip later.zip note.txt; echo $?")
        self.assertEqual(result.stdout, b"2\n")
        self.assertEqual(result.stderr, self.reason(
            "NOTES.zip", b"ambiguous letter case: NOTES.ZIP, Notes.Zip, notes.zip"))
        self.assert_stamped("notes.zip", "later.zip")
        self.assert_unchanged("NOTES.ZIP", "Notes.Zip")


# A modification time with nanoseconds that no write makes by chance.
OLD_TIME_NS = 1577934245123456789


class ModificationTimes(ScriptTest):
    def test_preserve_mtime_keeps_the_time_to_the_nanosecond(self):
        # A comment that grows, one that shrinks and ends the file, and one
        # without the option, whose time moves.
        self.archive("grows.zip", b"old")
        self.archive("shrinks.zip", b"o" * 300)
        self.archive("moves.zip", b"old")
        for name in self.before:
            os.utime(self.path(name), ns=(OLD_TIME_NS, OLD_TIME_NS))
        result = self.bash("vesker -q --preserve-mtime grows.zip shrinks.zip note.txt && "
                           "vesker -q moves.zip note.txt")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assert_stamped("grows.zip", "shrinks.zip", "moves.zip")
        for name in ("grows.zip", "shrinks.zip"):
            self.assertEqual(os.stat(self.path(name)).st_mtime_ns, OLD_TIME_NS, name)
        self.assertNotEqual(os.stat(self.path("moves.zip")).st_mtime_ns, OLD_TIME_NS)

    @unittest.skipUnless(have("strace"), "strace is not installed: writes are not counted")
    def test_a_second_identical_run_writes_nothing(self):
        for name in ("a.zip", "b.zip"):
            self.archive(name)
        result = self.bash("vesker a.zip b.zip note.txt")
        self.assertEqual(result.returncode, 0, result.stdout)
        for name in ("a.zip", "b.zip"):
            os.utime(self.path(name), ns=(OLD_TIME_NS, OLD_TIME_NS))
        result = self.bash("strace -f -e trace=pwrite64,pwritev,pwritev2,write,ftruncate -o calls "
                           "vesker a.zip b.zip note.txt | tail -n 2")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"Scanning " + self.path("a.zip").encode() + b",  Updating  \n"
                         b"Scanning " + self.path("b.zip").encode() + b",  Updating  \n")
        with open(self.path("calls"), "rb") as f:
            calls = [line for line in f.read().split(b"\n") if b"(" in line]
        # Only the console's lines are written, to stdout.
        self.assertTrue(calls and all(b" write(1," in line for line in calls), calls)
        self.assert_stamped("a.zip", "b.zip")
        for name in ("a.zip", "b.zip"):
            self.assertEqual(os.stat(self.path(name)).st_mtime_ns, OLD_TIME_NS, name)


def blocked_in_pipe_write(pid):
    with open("/proc/%d/wchan" % pid) as f:
        return "pipe_write" in f.read()


class BreakWhileOutputIsBlocked(ScriptTest):
    """stdout is a pipe that nobody reads: the run blocks in a write once it
    is full, and a break must end it at once, not when a reader comes."""

    def test_each_break_ends_a_blocked_run_at_once(self):
        for n in range(200):
            self.archive("many/a%03d.zip" % n)
        for signal_number, words in SIGNAL_WORDS.items():
            with self.subTest(signal=signal_number):
                reader, writer = os.pipe()
                fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)  # full after some 60 lines
                child = subprocess.Popen([VESKER, "many/*.zip", "note.txt"], cwd=self.dir, stdout=writer,
                                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                os.close(writer)
                deadline = time.time() + 10
                while not blocked_in_pipe_write(child.pid) and time.time() < deadline:
                    time.sleep(0.02)
                self.assertTrue(blocked_in_pipe_write(child.pid), "the run never filled its output")
                child.send_signal(signal_number)
                started = time.time()
                _, err = child.communicate(timeout=10)
                self.assertLess(time.time() - started, 2)
                os.close(reader)
                self.assertEqual(child.returncode, 255)
                self.assertEqual(err, b"vesker: " + words + b"\n")
                for n in range(200):
                    with zipfile.ZipFile(self.path("many/a%03d.zip" % n)) as z:
                        self.assertIn(z.comment, (b"old", COMMENT))


if __name__ == "__main__":
    unittest.main()
