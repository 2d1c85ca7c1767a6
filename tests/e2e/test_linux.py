"""Linux conventions end to end: header files from pipes, FIFOs, process
substitution and devices, a break while a header is awaited or read, --help
and --version."""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

from vesker_run import read_until, TAG, VESKER, TempDirTest, have, run, run_with_stderr, with_comment

NOTE = b"from a stream\nsecond line\n"
COMMENT = TAG + b"from a stream\r\nsecond line\r\n"


class HeaderStreams(TempDirTest):
    def setUp(self):
        super().setUp()
        self.before = self.make_python_archive("a.zip", {"a.txt": b"a"}, b"old comment")

    def test_header_file_with_lf_line_ends(self):
        self.write("note.txt", NOTE)
        code, out = run(["a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, COMMENT))
        self.write("note.txt", b"".join(b"line %d\n" % i for i in range(1, 12)))
        code, out = run(["a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b"Too many lines...\n"), out)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, COMMENT))

    def test_header_from_a_pipe_on_stdin(self):
        code, out = run(["a.zip", "/dev/stdin"], self.dir, input=NOTE)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, COMMENT))

    @unittest.skipUnless(have("bash"), "bash is not installed: process substitution is not tested")
    def test_header_from_process_substitution(self):
        script = "%s a.zip <(printf 'from a stream\\nsecond line\\n')" % VESKER
        result = subprocess.run(["bash", "-c", script], cwd=self.dir, capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, COMMENT))

    def test_header_from_a_fifo_whose_writer_comes_late(self):
        os.mkfifo(self.path("note.fifo"))

        def write_late():
            time.sleep(1)
            with open(self.path("note.fifo"), "wb") as f:
                f.write(NOTE)
        writer = threading.Thread(target=write_late)
        writer.start()
        code, out = run(["a.zip", "note.fifo"], self.dir)
        writer.join()
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, COMMENT))

    def test_dev_null_clears_the_comment(self):
        code, out = run(["a.zip", "/dev/null"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("a.zip"), with_comment(self.before, b""))

    def assert_break_while_reading(self, header, signal_number, stdin=subprocess.DEVNULL):
        child = subprocess.Popen([VESKER, "a.zip", header], cwd=self.dir, stdin=stdin,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = read_until(child.stdout, b"Reading header file")
        time.sleep(0.3)
        self.assertIsNone(child.poll(), out)  # still waiting, or reading
        child.send_signal(signal_number)
        rest, err = child.communicate(timeout=10)
        self.assertEqual(child.returncode, 255, out + rest)
        # The console says "^C" for each; stderr names the signal.
        self.assertTrue((out + rest).endswith(b"^C\n"), out + rest)
        words = {signal.SIGINT: b"interrupted", signal.SIGTERM: b"terminated", signal.SIGHUP: b"hangup"}
        self.assertEqual(err, b"vesker: " + words[signal_number] + b"\n")
        self.assertEqual(self.read("a.zip"), self.before)

    def test_break_while_a_fifo_waits_for_its_writer(self):
        os.mkfifo(self.path("note.fifo"))
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                self.assert_break_while_reading("note.fifo", signal_number)

    def test_dev_zero_is_refused_at_once(self):
        # NUL bytes: not text, so the run ends before anything else is read.
        code, out = run(["a.zip", "/dev/zero"], self.dir, timeout=10)
        self.assertEqual(code, 2, out)
        self.assertIn(b"The header file is not a text file.", out)
        self.assertEqual(self.read("a.zip"), self.before)

    def test_break_while_a_long_line_is_read(self):
        # A long line of text from a pipe that then stalls, read as it comes,
        # left at once on a break.
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number):
                slow = subprocess.Popen(["sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x; sleep 30"],
                                        stdout=subprocess.PIPE)
                try:
                    self.assert_break_while_reading("/dev/stdin", signal_number, slow.stdout)
                finally:
                    slow.kill()
                    slow.wait()
                    slow.stdout.close()

    def test_an_endless_line_is_refused_at_one_mib(self):
        endless = subprocess.Popen(["tr", "\\0", "x"], stdin=open("/dev/zero", "rb"),
                                   stdout=subprocess.PIPE)
        try:
            code, out, err = run_with_stderr(["a.zip", "/dev/stdin"], self.dir, stdin=endless.stdout)
        finally:
            endless.kill()
            endless.wait()
            endless.stdout.close()
        self.assertEqual(code, 2, out)
        self.assertTrue(out.endswith(b"Reading header file /dev/stdin\nThe header file is too long.\n"), out)
        self.assertEqual(err, b"vesker: /dev/stdin: longer than 1 MiB\n")
        self.assertEqual(self.read("a.zip"), self.before)


def project_version():
    """The version as project() in the top CMakeLists.txt states it."""
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as cmake:
        return re.search(r"project\(vesker VERSION ([0-9.]+)", cmake.read()).group(1)


class Options(TempDirTest):
    def test_help(self):
        for option in ("--help", "-h"):
            with self.subTest(option=option):
                code, out = run([option], self.dir)
                self.assertEqual(code, 0)
                self.assertTrue(out.startswith(b"Usage: vesker ARCHIVE\n"), out)
                for text in (b"vesker ARCHIVE... HEADER", b"'PATTERN'", b"Exit codes", b" 3 done", b"release. opens release",
                             b"man vesker", b"HEADER - is standard input", b"-q, --quiet", b"-k, --keep-going",
                             b"--wait=SECONDS", b"--no-wait", b"--exact", b"--preserve-mtime", b"\n  --sync  "):
                    self.assertIn(text, out)
                self.assertNotIn(b"\x1b", out)

    def test_version(self):
        line = b"vesker %s\n" % project_version().encode()
        self.assertEqual(run(["--version"], self.dir), (0, line))
        # Empty arguments do not count, as for the argument count.
        self.assertEqual(run(["", "--version", ""], self.dir), (0, line))

    def test_options_come_first(self):
        before = self.make_python_archive("--help.zip", {"a": b"a"})
        self.write("note.txt", b"stamped\r\n")
        # Before the other arguments an option is one, whatever follows it.
        code, out = run(["--help", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(b"Usage: vesker ARCHIVE\n"), out)
        # After "--", or after the first other argument, it is a name.
        code, out = run(["--", "--help", "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertIn(b"Updating", out)
        self.assertEqual(self.read("--help.zip"), with_comment(before, TAG + b"stamped\r\n"))
        code, out = run(["x.zip", "--help"], self.dir)
        self.assertEqual(code, 2, out)
        self.assertIn(b"Reading header file " + os.fsencode(self.dir) + b"/--help\n", out)

    def test_a_name_starting_with_a_dash(self):
        before = self.make_python_archive("-x.zip", {"a": b"a"})
        self.write("note.txt", b"stamped\r\n")
        code, out = run(["--", "-x.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("-x.zip"), with_comment(before, TAG + b"stamped\r\n"))

    def test_unknown_option(self):
        self.make_python_archive("a.zip", {"a": b"a"})
        before = self.read("a.zip")
        self.write("note.txt", b"stamped\r\n")
        for option, message in [("--frob", b"unrecognized option '--frob'"),
                                ("-x", b"invalid option -- 'x'")]:
            with self.subTest(option=option):
                code, out, err = run_with_stderr([option, "a.zip", "note.txt"], self.dir)
                self.assertEqual((code, out), (1, b""))
                self.assertEqual(err, b"vesker: " + message + b"\n"
                                 b"Try 'vesker --help' for more information.\n")
                self.assertEqual(self.read("a.zip"), before)

if __name__ == "__main__":
    unittest.main()
