"""Vesker run from scripts, as a release engineer runs it: in bash, over
lists of archives, with --quiet, --keep-going, --wait, --exact and
--preserve-mtime; every exit code with its reason on stderr; the README's
recipes for scripts, GNU parallel's among them; and breaks while nobody
reads the output."""

import fcntl
import os
import re
import signal
import socket
import subprocess
import time
import unittest
import zipfile

from vesker_run import TAG, VESKER, BashArchivesTest, have, with_comment

NOTE = b"Stamped by the release script\n"
COMMENT = TAG + b"Stamped by the release script\r\n"
SIGNAL_WORDS = {signal.SIGINT: b"interrupted", signal.SIGTERM: b"terminated", signal.SIGHUP: b"hangup"}


class ScriptTest(BashArchivesTest):
    NOTE = NOTE
    COMMENT = COMMENT
    OLD_COMMENT = b"old"

    def setUp(self):
        if not have("bash"):
            self.skipTest("bash is not installed: the scripts are not run")
        super().setUp()

    def reason(self, name, reason):
        return b"vesker: " + self.path(name).encode() + b": " + reason + b"\n"


ELEVEN_LINES = b"".join(b"line %d\n" % n for n in range(1, 12))

# Every exit code with the stderr it comes with, as a table: the exit code,
# the bash commands ({q} is where --quiet goes), and stderr, where {dir} is
# the test's directory. "editor": the editor ignores --quiet, so stdout is
# not empty then. The commands run in the directory ExitCodes.make_cases
# makes; hold and release come from HOLD_LOCK.
EXIT_CODES = [
    (0, "vesker{q} a.zip note.txt", b""),
    (0, "vesker{q} a.zip wide.txt", b"vesker: {dir}/wide.txt: line 1 cut at 80 columns\n"),
    (1, "vesker{q}", b"Try 'vesker --help' for more information.\n"),
    (1, "vesker{q} --frob a.zip note.txt",
     b"vesker: unrecognized option '--frob'\nTry 'vesker --help' for more information.\n"),
    (1, "vesker{q} --wait=soon a.zip note.txt",
     b"vesker: --wait takes a whole number of seconds\nTry 'vesker --help' for more information.\n"),
    (1, "vesker{q} --exact a.zip",
     b"vesker: --exact needs archives and a header file\nTry 'vesker --help' for more information.\n"),
    (1, "vesker{q} '*.none' note.txt", b"vesker: {dir}/*.none: no match\n"),
    (1, "vesker{q} 'd*/*.zip' note.txt",
     b"vesker: {dir}/d*/*.zip: no match; patterns match in the last part of a path only\n"),
    (2, "vesker{q} missing.zip note.txt", b"vesker: {dir}/missing.zip: No such file or directory\n"),
    (2, "vesker{q} dir.zip note.txt", b"vesker: {dir}/dir.zip: Is a directory\n"),
    (2, "vesker{q} readonly.zip note.txt", b"vesker: {dir}/readonly.zip: Permission denied\n"),
    (2, "hold a.zip; vesker{q} --no-wait a.zip note.txt; code=$?; release; exit $code",
     b"vesker: {dir}/a.zip: locked by another run\n"),
    (2, "vesker{q} Case.zip note.txt", b"vesker: {dir}/Case.zip: ambiguous letter case: CASE.ZIP, case.zip\n"),
    (2, "vesker{q} -k missing.zip a.zip note.txt", b"vesker: {dir}/missing.zip: No such file or directory\n"),
    (2, "vesker{q} a.zip missing.txt", b"vesker: {dir}/missing.txt: No such file or directory\n"),
    (2, "vesker{q} a.zip Case.zip", b"vesker: {dir}/Case.zip: ambiguous letter case: CASE.ZIP, case.zip\n"),
    (2, "vesker{q} a.zip eleven.txt", b"vesker: {dir}/eleven.txt: more than 10 lines; the 11th starts at byte 71\n"),
    (2, "vesker{q} a.zip nul.txt", b"vesker: {dir}/nul.txt: not a text file\n"),
    (2, "vesker{q} a.zip case.zip", b"vesker: {dir}/case.zip: not a text file\n"),
    (2, "head -c 2000000 /dev/zero | tr '\\0' x | vesker{q} a.zip -",
     b"vesker: (standard input): longer than 1 MiB\n"),
    # Started with stdin closed, "-" names no input (nor the program's own).
    (2, "vesker{q} a.zip - <&-", b"vesker: (standard input): Bad file descriptor\n"),
    (2, "vesker{q} --exact a.zip big.txt", b"vesker: {dir}/big.txt: longer than 65,535 bytes\n"),
    (2, "vesker{q} a.zip signature.txt", b"vesker: {dir}/signature.txt: holds a ZIP record signature\n"),
    (2, "mkdir gone && cd gone && rmdir ../gone && vesker{q} a.zip ../note.txt",
     b"vesker: cannot name the current directory: No such file or directory\n"),
    ("editor", "vesker{q} a.zip", b"vesker: {dir}/a.zip: the editor needs a terminal\n"),
    (3, "vesker{q} plain.zip a.zip note.txt", b"vesker: {dir}/plain.zip: no end record found\n"),
    # A length past the end of the file is mended by a batch run; a length
    # field cut short cannot be.
    (0, "vesker{q} cut.zip note.txt", b""),
    (3, "vesker{q} short.zip note.txt", b"vesker: {dir}/short.zip: the end record is cut short\n"),
    (3, "vesker{q} tail.zip wide.txt", b"vesker: {dir}/wide.txt: line 1 cut at 80 columns\n"
     b"vesker: {dir}/tail.zip: 5 bytes follow the comment\n"),
    # SIGINT as at a prompt: a script's job started with & ignores it, and
    # an ignored signal stays ignored (below).
    (255, "(trap - INT; exec vesker{q} a.zip fifo) & pid=$!; sleep 0.3; kill -INT $pid; wait $pid",
     b"vesker: interrupted\n"),
    (255, "vesker{q} a.zip fifo & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid", b"vesker: terminated\n"),
    (255, "vesker{q} a.zip fifo & pid=$!; sleep 0.3; kill -HUP $pid; wait $pid", b"vesker: hangup\n"),
    # Ignored by the caller (nohup, a job started with & in a script), a
    # break signal stays ignored: the run goes on and ends as it would.
    (0, "nohup vesker{q} a.zip fifo >nohup.out 2>nohup.err & pid=$!; sleep 0.3; kill -HUP $pid; "
        "kill -INT $pid; sleep 0.1; echo note >fifo; wait $pid; code=$?; cat nohup.out; exit $code", b""),
]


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


@unittest.skipUnless(have("bash") and have("flock"), "bash or flock is not installed: the exit codes are not run")
class ExitCodes(ScriptTest):
    def make_cases(self):
        self.archive("a.zip")
        self.archive("case.zip")
        self.archive("CASE.ZIP")
        self.archive("readonly.zip")
        os.chmod(self.path("readonly.zip"), 0o444)  # no write bit: refused, even for root
        os.mkdir(self.path("dir.zip"))
        os.mkdir(self.path("dist"))
        os.mkfifo(self.path("fifo"))
        self.write("plain.zip", b"not an archive")
        data = self.make_python_archive("cut.zip", {"a.txt": b"a"}, b"old")
        end = data.rindex(b"PK\x05\x06")
        self.write("cut.zip", data[:end + 20] + (100).to_bytes(2, "little") + b"old")
        self.write("short.zip", data[:end + 21])
        self.archive("tail.zip")
        with open(self.path("tail.zip"), "ab") as f:
            f.write(b"extra")
        self.write("wide.txt", b"w" * 90 + b"\n")
        self.write("eleven.txt", ELEVEN_LINES)
        self.write("nul.txt", b"a\x00b\n")
        self.write("big.txt", b"b" * 65536)
        self.write("signature.txt", b"end PK\x05\x06 here\n")

    def test_every_exit_code_with_its_reason_and_nothing_on_stdout_when_quiet(self):
        self.make_cases()
        for code, command, err in EXIT_CODES:
            err = err.replace(b"{dir}", self.dir.encode())
            outputs = {}
            for quiet in ("", " --quiet"):
                with self.subTest(command=command, quiet=quiet):
                    result = self.bash(HOLD_LOCK + command.format(q=quiet))
                    self.assertEqual(result.returncode, 2 if code == "editor" else code, result.stdout)
                    self.assertEqual(result.stderr, err)
                    outputs[quiet] = result.stdout
                    if quiet and code != "editor":
                        self.assertEqual(result.stdout, b"")
            if code == "editor":
                self.assertEqual(outputs[""], outputs[" --quiet"])
                self.assertIn(b"The editor needs a terminal.", outputs[""])
            elif code != 1:  # a usage error writes nothing on stdout anyway
                self.assertNotEqual(outputs[""], b"", command)
        self.assert_unchanged("case.zip", "CASE.ZIP", "readonly.zip")
        self.assertEqual(self.read("plain.zip"), b"not an archive")


class AnswersThatCannotBeWritten(ScriptTest):
    def test_help_and_version_fail_where_their_text_is_lost(self):
        # What the run was asked for: a script reading it learns it failed.
        for command, reason in (("vesker --version >/dev/full", b"No space left on device"),
                                ("vesker --help >&-", b"Bad file descriptor")):
            with self.subTest(command=command):
                result = self.bash(command)
                self.assertEqual((result.returncode, result.stderr), (2, b"vesker: standard output: " + reason + b"\n"))


class CurrentDirectoryGone(ScriptTest):
    def test_nothing_is_opened_when_a_relative_name_cannot_be_made_whole(self):
        # Absolute names come first; the relative one later cannot be named,
        # which ends the run before any archive, not at that name.
        self.archive("a.zip")
        for command in ("vesker -q \"$top/a.zip\" rel.zip \"$top/note.txt\"", "vesker --list \"$top/a.zip\" rel.zip"):
            with self.subTest(command=command):
                result = self.bash("top=$PWD; mkdir gone && cd gone && rmdir ../gone && " + command)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (2, b"", b"vesker: cannot name the current directory: No such file or directory\n"))
                self.assert_unchanged("a.zip")


class StandardInput(ScriptTest):
    def test_a_dash_is_the_header_from_a_pipe(self):
        self.archive("a.zip")
        self.archive("b.zip")
        self.write("-", b"a file named -\n")
        result = self.bash("printf 'Stamped by the release script\\n' | vesker a.zip - | tail -n 2; "
                           "printf 'Stamped by the release script\\n' | vesker -q b.zip -")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"Reading header file (standard input)\n"
                         b"Scanning " + self.path("a.zip").encode() + b",  Updating  \n")
        self.assertEqual(result.stderr, b"")
        self.assert_stamped("a.zip", "b.zip")
        # A file of that name is ./-
        result = self.bash("vesker -q a.zip ./-")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read("a.zip"), with_comment(self.before["a.zip"], TAG + b"a file named -\r\n"))


    def test_a_dash_reads_the_descriptor_itself(self):
        # Read from where it stands, as cat reads it: the line read first is
        # not in the comment.
        self.archive("a.zip")
        self.write("two.txt", b"skipped\nStamped by the release script\n")
        result = self.bash("{ read -r first; vesker -q a.zip -; } < two.txt")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assert_stamped("a.zip")
        # A socket, as some services hand their commands.
        self.archive("b.zip")
        ours, theirs = socket.socketpair()
        with ours, theirs:
            ours.sendall(b"Stamped by the release script\n")
            ours.shutdown(socket.SHUT_WR)
            result = subprocess.run([VESKER, "-q", "b.zip", "-"], cwd=self.dir, stdin=theirs, capture_output=True)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assert_stamped("b.zip")

    def test_a_dash_reads_a_pipe_of_another_user(self):
        # The pipe is root's, mode 0600: opened again by its name, another
        # user's run would be refused it.
        if os.geteuid() != 0 or not have("runuser"):
            self.skipTest("needs root and runuser to run as another user")
        self.archive("a.zip")
        os.chmod(self.dir, 0o777)
        os.chmod(self.path("a.zip"), 0o666)
        if self.bash("runuser -u nobody -- test -x %s" % VESKER).returncode != 0:
            self.skipTest("nobody cannot run " + VESKER)
        result = self.bash("printf 'Stamped by the release script\\n' | runuser -u nobody -- %s -q a.zip -" % VESKER)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assert_stamped("a.zip")


class ClosedStandardDescriptors(ScriptTest):
    """Started with stdin, stdout or stderr closed, the program opens no file
    in its place: a message meant for stderr never lands in an archive, and
    a closed stdin is no empty header."""

    def test_messages_of_a_run_without_stderr_go_nowhere(self):
        self.archive("a.zip")
        self.archive("tail.zip")
        with open(self.path("tail.zip"), "ab") as f:
            f.write(b"JUNK")
        tail = self.read("tail.zip")
        result = self.bash("vesker -q tail.zip note.txt 2>&-; echo $?; vesker -q a.zip note.txt 2>&- >&- <&-; echo $?")
        self.assertEqual(result.stdout, b"3\n0\n")
        self.assertEqual(self.read("tail.zip"), tail)
        self.assert_stamped("a.zip")

    def test_a_closed_stdin_or_stdout(self):
        self.archive("a.zip")
        for header in ("-", "/dev/stdin"):
            with self.subTest(header=header):
                result = self.bash("vesker -q a.zip %s <&-" % header)
                shown = "(standard input)" if header == "-" else header
                self.assertEqual((result.returncode, result.stderr),
                                 (2, b"vesker: %s: Bad file descriptor\n" % shown.encode()))
                self.assert_unchanged("a.zip")
        result = self.bash("vesker --list a.zip >&-")
        self.assertEqual((result.returncode, result.stderr), (2, b"vesker: standard output: Bad file descriptor\n"))


class ByteOrderMark(ScriptTest):
    def test_a_byte_order_mark_is_dropped_but_kept_by_exact(self):
        self.archive("a.zip")
        self.archive("b.zip")
        self.write("windows.txt", b"\xef\xbb\xbfStamped by the release script\r\n")
        result = self.bash("vesker -q a.zip windows.txt && vesker -q --exact b.zip windows.txt")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assert_stamped("a.zip")
        self.assertEqual(self.read("b.zip"), with_comment(self.before["b.zip"],
                                                          b"\xef\xbb\xbfStamped by the release script\r\n"))


@unittest.skipUnless(have("bash") and have("flock"), "bash or flock is not installed: --keep-going is not tested")
class KeepGoing(ScriptTest):
    def test_failed_archives_are_passed_over_and_later_ones_stamped(self):
        for name in ("first.zip", "readonly.zip", "locked.zip", "later/x.zip", "later/y.zip", "last.zip"):
            self.archive(name)
        os.chmod(self.path("readonly.zip"), 0o444)
        os.mkdir(self.path("dir.zip"))
        names = "first.zip missing.zip dir.zip readonly.zip locked.zip 'later/*.zip' last.zip"
        errors = (self.reason("missing.zip", b"No such file or directory") +
                  self.reason("dir.zip", b"Is a directory") + self.reason("readonly.zip", b"Permission denied") +
                  self.reason("locked.zip", b"locked by another run"))
        for quiet in ("", "--quiet"):
            with self.subTest(quiet=quiet):
                for name in ("first.zip", "later/x.zip", "later/y.zip", "last.zip"):
                    self.archive(name)
                result = self.bash(HOLD_LOCK + "hold locked.zip; vesker %s -k --no-wait %s note.txt; code=$?; "
                                   "release; exit $code" % (quiet, names))
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertEqual(result.stderr, errors)
                if quiet:
                    self.assertEqual(result.stdout, b"")
                else:
                    for status, name in (("2", "missing.zip"), ("5", "dir.zip"), ("5", "readonly.zip"),
                                         ("33", "locked.zip")):
                        line = b"Scanning %s,  \nERROR (#%s) Opening file.\n" % (self.path(name).encode(),
                                                                                 status.encode())
                        self.assertIn(line, result.stdout)
                    self.assertTrue(result.stdout.endswith(b"Scanning " + self.path("last.zip").encode() +
                                                           b",  Updating  \n"), result.stdout)
                self.assert_stamped("first.zip", "later/x.zip", "later/y.zip", "last.zip")
                self.assert_unchanged("readonly.zip", "locked.zip")

    def test_without_it_the_first_failure_ends_the_run(self):
        for name in ("first.zip", "last.zip"):
            self.archive(name)
        result = self.bash("vesker -q first.zip missing.zip last.zip note.txt")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(result.stderr, self.reason("missing.zip", b"No such file or directory"))
        self.assert_stamped("first.zip")
        self.assert_unchanged("last.zip")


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
        # without the option, whose time moves; with --sync the times are
        # set back when the window ends, after its second halves.
        for sync in ("", "--sync "):
            with self.subTest(sync=sync):
                self.archive("grows.zip", b"old")
                self.archive("shrinks.zip", b"o" * 300)
                self.archive("moves.zip", b"old")
                for name in self.before:
                    os.utime(self.path(name), ns=(OLD_TIME_NS, OLD_TIME_NS))
                result = self.bash(f"vesker -q {sync}--preserve-mtime grows.zip shrinks.zip note.txt && "
                                   f"vesker -q {sync}moves.zip note.txt")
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
        # Only the console's lines are written, to stdout (and under a
        # sanitizer its own words to stderr); the archives not at all.
        self.assertTrue(any(b" write(1," in line for line in calls), calls)
        self.assertEqual([line for line in calls if not re.search(rb" write\([12],", line)], [])
        self.assert_stamped("a.zip", "b.zip")
        for name in ("a.zip", "b.zip"):
            self.assertEqual(os.stat(self.path(name)).st_mtime_ns, OLD_TIME_NS, name)


README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def readme_block(marker):
    """The README's ```sh block that holds `marker`, as it stands there."""
    with open(README, encoding="utf-8") as f:
        blocks = f.read().split("```sh\n")[1:]
    found = [block.split("```")[0] for block in blocks if marker in block]
    if len(found) != 1:
        raise AssertionError("README.md holds %d blocks with %r" % (len(found), marker))
    return found[0]


def readme_inline(marker):
    """The README's one `command` in backquotes that holds `marker`."""
    with open(README, encoding="utf-8") as f:
        text = f.read().replace("\n  ", " ")
    found = [part for part in text.split("`")[1::2] if marker in part]
    if len(found) != 1:
        raise AssertionError("README.md holds %d commands with %r" % (len(found), marker))
    return found[0]


class ReadmeRecipes(ScriptTest):
    """The README's recipes for scripts, run as written, on a tree under
    dist/ standing in for /srv/dist, with names that hold blanks and line
    ends and a file that is not an archive."""

    def make_tree(self):
        names = ["dist/top.zip", "dist/with space.zip", "dist/new\nline.zip"]
        names += ["dist/x/r%03d.zip" % n for n in range(40)]
        for name in names:
            self.archive(name)
        self.write("dist/note.txt", NOTE)
        self.write("dist/broken.zip", b"not an archive")
        return names

    def run_recipe(self, recipe):
        return self.bash(recipe.replace("/srv/dist", self.path("dist")), timeout=120)

    def log(self):
        return self.read("stamp.log") if os.path.exists(self.path("stamp.log")) else b""

    @unittest.skipUnless(have("parallel") and have("find"), "GNU parallel is not installed: its recipe is not run")
    def test_gnu_parallel_on_this_machine(self):
        names = self.make_tree()
        recipe = readme_block("parallel -0")
        self.assertIn("-S host1,host2,: ", recipe)
        # This machine alone; parallel needs no ssh for it.
        result = self.run_recipe(recipe.replace("-S host1,host2,: ", "-S : "))
        self.assertEqual(result.returncode, 1, result.stderr)  # the one run with the broken archive
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.log(), self.reason("dist/broken.zip", b"no end record found"))
        self.assert_stamped(*names)

    def test_a_quiet_run_keeps_a_log_of_what_needs_saying(self):
        for marker in ("vesker --quiet 'dist", "--wait=600"):
            with self.subTest(recipe=marker):
                if os.path.exists(self.path("stamp.log")):
                    os.remove(self.path("stamp.log"))
                self.make_tree()
                self.archive("dist/locked.zip")
                self.write("note.txt", NOTE)
                result = self.run_recipe(readme_inline(marker))
                self.assertEqual((result.returncode, result.stdout), (3, b""), result.stderr)
                self.assertEqual(self.log(), self.reason("dist/broken.zip", b"no end record found"))
                self.assert_stamped("dist/top.zip", "dist/with space.zip", "dist/new\nline.zip", "dist/locked.zip")

    @unittest.skipUnless(have("flock"), "flock is not installed: the cron recipe's wait is not run")
    def test_the_cron_recipe_gives_up_on_a_lock_held_too_long(self):
        # The recipe's wait, shortened to a second: the archive that another
        # run holds is reported, every other one stamped.
        self.make_tree()
        self.archive("dist/locked.zip")
        recipe = readme_inline("--wait=600").replace("--wait=600", "--wait=1")
        result = self.run_recipe(HOLD_LOCK + "hold dist/locked.zip; %s; code=$?; release; exit $code" % recipe)
        self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
        self.assertEqual(self.log(), self.reason("dist/broken.zip", b"no end record found") +
                         b"vesker: waiting for another run to finish with " + self.path("dist/locked.zip").encode() +
                         b"\n" + self.reason("dist/locked.zip", b"locked by another run"))
        self.assert_stamped("dist/top.zip", "dist/with space.zip", "dist/new\nline.zip")
        self.assert_unchanged("dist/locked.zip")


def blocked_in_pipe_write(pid):
    with open("/proc/%d/wchan" % pid) as f:
        return "pipe_write" in f.read()


def fill_pipe(writer):
    """Fills the pipe to its last byte with dots; its flags stay as they were."""
    flags = fcntl.fcntl(writer, fcntl.F_GETFL)
    fcntl.fcntl(writer, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    for size in (4096, 1):
        try:
            while True:
                os.write(writer, b"." * size)
        except BlockingIOError:
            pass
    fcntl.fcntl(writer, fcntl.F_SETFL, flags)


def waiting_in_poll(pid):
    with open("/proc/%d/wchan" % pid) as f:
        return "poll" in f.read()


class BreakWhileOutputIsBlocked(ScriptTest):
    """stdout is a pipe that nobody reads: the run blocks in a write once it
    is full, and a break must end it at once, not when a reader comes."""

    def setUp(self):
        super().setUp()
        for n in range(200):
            self.archive("many/a%03d.zip" % n)

    def break_blocked_run(self, signal_number, stderr_too=False, non_blocking=False, room=0,
                          args=("many/*.zip", "note.txt")):
        """Starts a run over the archives whose stdout (and stderr, as with
        2>&1) is a small pipe nobody reads, sends the signal once it waits
        there, and returns its exit code and stderr (None where stderr is the
        pipe), checking that it ended at once. `room`: bytes the pipe still
        takes, so that a long write goes in part of the way first."""
        reader, writer = os.pipe()
        fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096 + room)
        fill_pipe(writer)  # to the last byte, so that not even a short line fits
        if room:
            os.read(reader, room)
        if non_blocking:  # as a program that shares the pipe may leave it
            fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
        child = subprocess.Popen([VESKER, *args], cwd=self.dir, stdout=writer,
                                 stderr=writer if stderr_too else subprocess.PIPE, stdin=subprocess.DEVNULL)
        os.close(writer)
        waiting = waiting_in_poll if non_blocking else blocked_in_pipe_write
        deadline = time.time() + 10
        while not waiting(child.pid) and time.time() < deadline:
            time.sleep(0.02)
        self.assertTrue(waiting(child.pid), "the run never filled its output")
        child.send_signal(signal_number)
        started = time.time()
        _, err = child.communicate(timeout=10)
        self.assertLess(time.time() - started, 2)
        os.close(reader)
        for n in range(200):
            with zipfile.ZipFile(self.path("many/a%03d.zip" % n)) as z:
                self.assertIn(z.comment, (b"old", COMMENT))
        return child.returncode, err

    def test_each_break_ends_a_blocked_run_at_once(self):
        for signal_number, words in SIGNAL_WORDS.items():
            with self.subTest(signal=signal_number):
                self.assertEqual(self.break_blocked_run(signal_number), (255, b"vesker: " + words + b"\n"))

    def test_a_break_ends_at_once_where_stderr_is_the_same_full_pipe(self):
        # The break's own line finds no room either: it is given up too.
        self.assertEqual(self.break_blocked_run(signal.SIGTERM, stderr_too=True), (255, None))

    def test_a_break_ends_a_long_write_that_went_in_part_of_the_way(self):
        # The listing's lines go out in writes of up to 32 KiB: the signal
        # cuts one short, and the rest must not wait for the reader.
        self.assertEqual(self.break_blocked_run(signal.SIGTERM, room=8192, args=("--list", "--json", "many/*.zip")),
                         (255, b"vesker: terminated\n"))

    def test_a_fatal_signal_ends_at_once_too(self):
        # Ctrl+\\ under a pager: the terminal is put back, and the output
        # that a blocked write held is not written again, nor waited for.
        self.assertEqual(self.break_blocked_run(signal.SIGQUIT, room=8192, args=("--list", "many/*.zip")),
                         (-signal.SIGQUIT, b""))

    def test_a_break_ends_at_once_where_the_pipe_is_set_non_blocking(self):
        self.assertEqual(self.break_blocked_run(signal.SIGTERM, non_blocking=True),
                         (255, b"vesker: terminated\n"))

    def test_stderr_set_non_blocking_waits_for_its_reader(self):
        reader, writer = os.pipe()
        fill_pipe(writer)
        fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
        child = subprocess.Popen([VESKER, "-q", "missing.zip", "note.txt"], cwd=self.dir, stderr=writer,
                                 stdin=subprocess.DEVNULL)
        os.close(writer)
        time.sleep(0.3)
        drained = b""
        while True:
            chunk = os.read(reader, 65536)
            if not chunk:
                break
            drained += chunk
        os.close(reader)
        self.assertEqual(child.wait(timeout=10), 2)
        self.assertEqual(drained.lstrip(b"."), self.reason("missing.zip", b"No such file or directory"))


if __name__ == "__main__":
    unittest.main()
