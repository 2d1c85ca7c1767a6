"""The editor in a real terminal: tmux runs build/vesker at 80x25, send-keys
types, capture-pane reads the screen and its colours."""

import fcntl
import os
import shlex
import signal
import struct
import subprocess
import termios
import time
import unittest
import zipfile

from vesker_run import TAG, VESKER, TempDirTest, have, with_comment

# What the shell shows before vesker starts, and its prompt after it ends.
EARLIER = "EARLIER-SHELL-LINE"
PROMPT = "PROMPT> "

# Each test gets a tmux server of its own.
SOCKET = ["vesker-e2e-%d" % os.getpid()]


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET[0], "-f", "/dev/null", *args],
                          capture_output=True, check=check)


class TerminalSession(TempDirTest):
    """Drives vesker in a tmux window of its own; holds no tests, so that
    other test modules can drive the editor too."""

    def setUp(self):
        super().setUp()
        self.session = None
        SOCKET[0] = "vesker-e2e-%d-%s" % (os.getpid(), self._testMethodName)

    def tearDown(self):
        tmux("kill-server", check=False)
        super().tearDown()

    def restart_terminal(self):
        """Ends this test's tmux server; the next start gets a server of its
        own, since the one just killed may still hold its socket."""
        tmux("kill-server", check=False)
        self.servers = getattr(self, "servers", 0) + 1
        SOCKET[0] = "vesker-e2e-%d-%s-%d" % (os.getpid(), self._testMethodName, self.servers)

    def start(self, args, width=80, height=25, environment="", redirect="", program=(VESKER,)):
        """Runs vesker (or `program`, ending in vesker) in a new tmux window;
        the shell records the terminal mode before and after, and the exit
        code. The shell writes an earlier line before it and a prompt after
        it. `redirect`: shell redirections for vesker, such as "2> err.txt"."""
        # The program's own process id goes to vesker.pid: a test signals
        # only the process it started.
        script = (
            f"cd {shlex.quote(self.dir)}; stty -g > mode.before; echo {EARLIER}; "
            f"{environment} sh -c 'echo $$ > vesker.pid; exec \"$0\" \"$@\"' "
            f"{' '.join(shlex.quote(p) for p in program)} {' '.join(shlex.quote(a) for a in args)} {redirect}; "
            f"echo $? > exit.code; stty -g > mode.after; printf '{PROMPT}'; sleep 600")
        tmux("new-session", "-d", "-s", "e2e", "-x", str(width), "-y", str(height), "sh", "-c", script)
        self.session = "e2e"

    def program_pid(self):
        path = self.path("vesker.pid")
        self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the process id")
        with open(path) as f:
            return int(f.read())

    def keys(self, *keys, pause=0.12):
        """Types keys one by one, with a pause so that Esc stands alone."""
        for key in keys:
            tmux("send-keys", "-t", self.session, key)
            time.sleep(pause)

    def literal(self, text):
        tmux("send-keys", "-t", self.session, "-l", text)
        time.sleep(0.12)

    def screen(self, colours=False, joined=False):
        """The rows; `joined`: a line wrapped past column 80 as one."""
        args = ["capture-pane", "-t", self.session, "-p"] + (["-e"] if colours else []) + (["-J"] if joined else [])
        return tmux(*args).stdout.decode("utf-8").split("\n")

    def cursor(self):
        out = tmux("display", "-t", self.session, "-p", "#{cursor_x},#{cursor_y}").stdout
        x, y = out.decode().strip().split(",")
        return int(x) + 1, int(y) + 1

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        self.fail("timed out waiting for " + what + "\n" + "\n".join(self.screen()))

    def wait_for_text(self, text, row=None):
        def shown():
            lines = self.screen()
            return any(text in line for line in lines) if row is None else text in lines[row - 1]
        self.wait_for(shown, repr(text))

    def wait_for_cursor(self, column, row):
        """The cursor gets there once the keys typed so far are handled."""
        self.wait_for(lambda: self.cursor() == (column, row), "the cursor at %d,%d" % (column, row))

    def exit_code(self):
        path = self.path("exit.code")
        self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the exit code")
        # The shell makes mode.after before stty fills it: wait for its line.
        mode = self.path("mode.after")
        self.wait_for(lambda: os.path.exists(mode) and os.path.getsize(mode) > 0, "the terminal mode")
        with open(path) as f:
            return int(f.read())

    def assert_terminal_restored(self):
        self.assertEqual(self.read("mode.before"), self.read("mode.after"))

    def assert_back_on_the_shell(self, ending, stderr_line=None):
        """The editor's screen is gone and the shell's lines are back: the
        earlier line, the banner, the archive's line ending with `ending`,
        the line stderr got at the end if any, and then the prompt at the
        start of a line of its own."""
        self.wait_for_text(PROMPT.strip())
        lines = [line.rstrip() for line in self.screen(joined=True)]
        self.assertFalse(any("Esc = Abort" in line for line in lines), "\n".join(lines))
        self.assertIn(EARLIER, lines)
        banner = lines.index(EARLIER) + 2
        self.assertTrue(lines[banner].startswith("Vesker 1.0"), "\n".join(lines))
        scanning = next(i for i, line in enumerate(lines) if line.startswith("Scanning "))
        self.assertTrue(lines[scanning].endswith((",  " + ending).rstrip()), "\n".join(lines))
        if stderr_line is not None:
            scanning += 1
            self.assertEqual(lines[scanning], stderr_line, "\n".join(lines))
        self.assertEqual(lines[scanning + 1], PROMPT.strip(), "\n".join(lines))
        column, row = self.cursor()
        self.assertEqual(column, len(PROMPT) + 1)
        self.assertEqual(self.screen()[row - 1].rstrip(), PROMPT.strip())

    def open_editor(self, comment):
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, comment)
        self.start(["a.zip"])
        self.wait_for_text("F2 = save", row=12)
        return before


@unittest.skipUnless(have("tmux"), "tmux is not installed: the editor is not tested in a terminal")
class Editor(TerminalSession):
    def test_start_screen_matches_the_layout(self):
        self.open_editor(TAG + b"First line\r\n\xb3 bar and \x82 and \x01\r\n")
        lines = self.screen()
        self.assertEqual(lines[0].rstrip(), " " * 29 + "Vesker" + " " * 36 + "Ins Off")
        self.assertEqual(lines[1].rstrip(), "First line")
        self.assertEqual(lines[2].rstrip(), "\u2502 bar and \u00e9 and \u263a")
        self.assertEqual(lines[11].rstrip(), "  Esc = Abort\u2502Arrows move\u2502^Y = Del line\u2502"
                                             "^N = Ins Line\u2502Ins = Insert\u2502F2 = save")
        self.assertEqual([bool(line.strip()) for line in lines[12:25]],
                         [False, False, True, True, True, False, True, True, True,
                          False, False, False, False])
        self.wait_for_cursor(1, 2)
        coloured = self.screen(colours=True)
        self.assertIn("\x1b[30m\x1b[47m", coloured[0])   # black on light grey
        self.assertIn("\x1b[97m\x1b[40m", coloured[1])   # white on black
        self.assertIn("\x1b[93m", coloured[14])           # yellow notice

    def test_edit_and_save(self):
        before = self.open_editor(TAG + b"old text\r\nsecond\r\n")
        self.keys("End")
        self.wait_for_cursor(9, 2)
        self.literal(" caf\u00e9")
        self.keys("Down", "Home", "Insert")
        self.wait_for_text("Ins On", row=1)
        self.literal(">> ")
        self.keys("PPage", "Up", "NPage")
        self.wait_for_cursor(4, 11)
        self.literal("last")
        self.wait_for_text("   last", row=11)
        # Delete blank line 3 and insert it again: "last" moves up and back.
        self.keys("PPage", "Down", "Down", "C-y")
        self.wait_for_text("   last", row=10)
        self.keys("C-n")
        self.wait_for_text("   last", row=11)
        self.keys("DC", "BSpace", "Left", "Right")
        self.wait_for_cursor(7, 4)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assert_back_on_the_shell("Saving current comments to zip...")
        # An ASCII comment is UTF-8 text: the é is stored as UTF-8.
        expected = TAG + b"old text caf\xc3\xa9\r\n>> second\r\n" + b"\r\n" * 7 + b"   last\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))
        self.assert_readers_accept("a.zip", expected)
        self.assert_terminal_restored()

    @unittest.skipUnless(have("strace"), "strace is not installed: the writes a key costs are not counted")
    def test_each_key_costs_at_most_one_write(self):
        # The full screen is gathered and goes out when the editor waits for
        # the next key: a redraw in pieces would flicker over a slow link.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, TAG + b"line one\r\nline two\r\n")
        log = self.path("writes.log")
        # The sanitizer build's leak check cannot run under ptrace.
        self.start(["a.zip"], environment="ASAN_OPTIONS=detect_leaks=0",
                   program=("strace", "-o", log, "-e", "trace=write", "-e", "signal=none", VESKER))
        self.wait_for_text("F2 = save", row=12)
        self.wait_for_cursor(1, 2)

        def terminal_writes():
            with open(log) as f:
                return sum(1 for line in f if line.startswith("write(1,"))

        steps = [
            (("x",), lambda: "xine one" in self.screen()[1]),
            (("Enter",), lambda: self.cursor() == (1, 3)),
            (("C-y",), lambda: self.screen()[2].strip() == ""),
            (("Insert",), lambda: "Ins On" in self.screen()[0]),
            (("Enter",), lambda: self.cursor() == (1, 4)),
            (("Escape",), lambda: "Are you sure" in self.screen()[24]),
            (("n",), lambda: self.screen()[24].strip() == "" and self.cursor() == (1, 4)),
            (("Up",), lambda: self.cursor() == (1, 3)),
        ]
        for keys, done in steps:
            count = terminal_writes()
            self.keys(*keys)
            self.wait_for(done, "the key %s to be handled" % (keys,))
            time.sleep(0.2)  # anything the key still writes would come now
            self.assertLessEqual(terminal_writes() - count, 1, keys)
        count = terminal_writes()
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assertLessEqual(terminal_writes() - count, 1, "F10, the saving message and the way out")
        expected = TAG + b"xine one\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))

    def test_f2_saves_and_the_shell_comes_back(self):
        before = self.open_editor(TAG + b"old\r\n")
        self.keys("Down")
        self.literal("saved by F2")
        self.wait_for_text("saved by F2", row=3)
        self.keys("F2")
        self.assertEqual(self.exit_code(), 0)
        self.assert_back_on_the_shell("Saving current comments to zip...")
        expected = TAG + b"old\r\nsaved by F2\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))
        self.assert_terminal_restored()

    def test_a_save_that_changes_nothing_writes_nothing(self):
        # The archive holds the comment the editor would write: F10 saves as
        # ever, but neither its bytes nor its modification time change.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, TAG + b"kept as it is\r\n")
        os.utime(self.path("a.zip"), ns=(1_577_836_800_123_456_789,) * 2)
        self.start(["a.zip"])
        self.wait_for_text("F2 = save", row=12)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assert_back_on_the_shell("Saving current comments to zip...")
        self.assertEqual(self.read("a.zip"), before)
        self.assertEqual(os.stat(self.path("a.zip")).st_mtime_ns, 1_577_836_800_123_456_789)

    def save_past_a_file_size_limit(self, member_size, environment):
        """Types and saves an archive of one stored member; gives its bytes."""
        before = self.make_python_archive("a.zip", {"a.bin": os.urandom(member_size)}, b"old",
                                          compression=zipfile.ZIP_STORED)
        self.start(["a.zip"], environment=environment, redirect="2> err.txt")
        self.wait_for_text("F2 = save", row=12)
        self.literal("never stored")
        self.keys("F2")
        # The save fails: the editor stays, with the text and the reason;
        # the user leaves it without saving.
        self.wait_for_text("Save failed: File too large", row=25)
        self.assertTrue(self.screen()[1].startswith("never stored"), self.screen())
        self.assertEqual(self.read("a.zip"), before)
        self.keys("Escape", "y")
        return before

    def test_failed_save_is_reported_on_stderr_after_the_screen(self):
        # A file size limit below the archive's end: the write fails with
        # EFBIG, is undone, and, once the user leaves, its reason reaches
        # stderr after the editor has left its screen; the exit code is 2.
        before = self.save_past_a_file_size_limit(3000, "trap '' XFSZ; ulimit -f 2;")
        self.assertEqual(self.exit_code(), 2)
        self.assert_back_on_the_shell("Unable to write to file")
        self.assertEqual(self.read("err.txt"), b"vesker: " + self.path("a.zip").encode() + b": File too large\n")
        self.assertEqual(self.read("a.zip"), before)
        self.assert_terminal_restored()

    def test_a_save_past_a_file_size_limit_with_its_signal_at_the_default(self):
        # The shell leaves SIGXFSZ as it found it, at its default (tmux's
        # server is started with it so): the limit lies inside the new
        # comment, and the write that stops there fails and is undone.
        before = self.save_past_a_file_size_limit(
            3 * 1024 - 131, "ulimit -f 3; grep SigIgn /proc/self/status > ignored.txt;")
        self.assertEqual(self.exit_code(), 2)
        ignored = int(self.read("ignored.txt").split()[1], 16)
        self.assertFalse(ignored & (1 << (signal.SIGXFSZ - 1)), "SIGXFSZ is ignored before the run")
        self.assertLess(len(before), 3 * 1024)
        self.assert_back_on_the_shell("Unable to write to file")
        self.assertEqual(self.read("err.txt"), b"vesker: " + self.path("a.zip").encode() + b": File too large\n")
        self.assertEqual(self.read("a.zip"), before)
        self.assert_terminal_restored()

    def test_names_on_a_terminal_show_controls_as_question_marks(self):
        # The name comes from a pattern's match, so that the shell and tmux
        # never carry its bytes; the archive opened is the real one.
        name = b"a\x1b[31mred\rcr\nlf\xffbad\xc2\x9bc1.zip"
        before = self.make_python_archive("plain.zip", {"a.txt": b"hello"})
        os.rename(self.path("plain.zip"), os.path.join(self.dir.encode(), name))
        self.write("note.txt", b"stamped\r\n")
        self.start(["a*.zip", "note.txt"])
        self.assertEqual(self.exit_code(), 0)
        shown = self.path("a?[31mred?cr?lf?bad?c1.zip")
        lines = [line.rstrip() for line in self.screen()]
        self.assertIn("Scanning " + shown + ",  Updating", lines)
        scanning = [line for line in self.screen(colours=True) if "Scanning" in line][0]
        self.assertNotIn("\x1b[31m", scanning)
        with open(os.path.join(self.dir.encode(), name), "rb") as f:
            self.assertEqual(f.read(), with_comment(before, TAG + b"stamped\r\n"))

    def test_utf8_comment_of_zip_shown_and_typed_into(self):
        # As zip -z stores it: UTF-8 text with an LF line end.
        before = self.make_zip_archive("a.zip", {"a.txt": b"hello\n"}, "Caf\u00e9 cr\u00e8me\n\u4e2d\u6587\n".encode())
        self.start(["a.zip"])
        self.wait_for_text("F2 = save", row=12)
        lines = self.screen()
        self.assertEqual(lines[1].rstrip(), "Caf\u00e9 cr\u00e8me")
        self.assertEqual(lines[2].rstrip(), "\u4e2d\u6587")
        # Right over a wide character moves by two; End goes past the text.
        self.keys("Down", "Right")
        self.wait_for_cursor(3, 3)
        self.keys("End")
        self.wait_for_cursor(5, 3)
        typed = "Gr\u00fc\u00dfe \u2013 na\u00efve \u20ac5 \u65e5\u672c"
        self.keys("Down", "Home")
        self.literal(typed)
        self.wait_for_text(typed, row=4)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assert_back_on_the_shell("Saving current comments to zip...")
        expected = TAG + ("Caf\u00e9 cr\u00e8me\r\n\u4e2d\u6587\r\n" + typed + "\r\n").encode()
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))
        self.assert_readers_accept("a.zip", expected)
        self.assert_terminal_restored()

    def test_code_page_437_comment_shown_and_kept(self):
        art = b"\xc9\xcd\xcd\xbb\r\n\xba\xb0\xb0\xba\r\n\xc8\xcd\xcd\xbc\r\n"
        before = self.open_editor(TAG + art)
        lines = self.screen()
        self.assertEqual([line.rstrip() for line in lines[1:4]],
                         ["\u2554\u2550\u2550\u2557", "\u2551\u2591\u2591\u2551", "\u255a\u2550\u2550\u255d"])
        self.keys("Down", "Right")
        self.literal("\u00e9\u20ac")  # é is 0x82 in code page 437; € is not there
        self.wait_for_text("\u2551\u00e9\u2591\u2551", row=3)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assert_back_on_the_shell("Saving current comments to zip...")
        expected = TAG + art.replace(b"\xba\xb0\xb0", b"\xba\x82\xb0")
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))

    def test_comment_with_lf_line_ends_opens_as_lines(self):
        # Python's zipfile and Go write "\n": each LF starts a line; F10
        # saves the lines with CR LF.
        before = self.open_editor(b"one\ntwo\n\nfour")
        self.assertEqual([line.rstrip() for line in self.screen()[1:5]], ["one", "two", "", "four"])
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        expected = TAG + b"one\r\ntwo\r\n\r\nfour\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))

    def test_bell_and_backspace_bytes_show_as_glyphs(self):
        before = self.open_editor(TAG + b"a\x07b\x08cd\r\n")
        self.wait_for_text("a\u2022b\u25d8cd", row=2)
        self.keys("Right", "Right", "Right", "Right")
        self.wait_for_cursor(5, 2)
        self.literal("X")
        self.wait_for_text("a\u2022b\u25d8Xd", row=2)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        expected = TAG + b"a\x07b\x08Xd\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))

    @unittest.skipUnless(have("jar"), "jar is not installed")
    def test_edit_a_jar(self):
        # jar writes data descriptors: the comment is found from the end.
        self.write("Main.txt", b"manifest me\n")
        subprocess.run(["jar", "cf", "app.jar", "Main.txt"], cwd=self.dir, check=True)
        before = self.read("app.jar")
        self.start(["app.jar"])
        self.wait_for_text("F2 = save", row=12)
        self.literal("jar note")
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        expected = TAG + b"jar note\r\n"
        self.assertEqual(self.read("app.jar"), with_comment(before, expected))
        self.assert_readers_accept("app.jar", expected)

    def test_escape_then_no_then_yes_leaves_the_archive(self):
        before = self.open_editor(TAG + b"keep me\r\n")
        self.literal("XYZ")
        self.keys("Escape")
        self.wait_for_text("About to Exit without saving.  Are you sure (Y/N)?", row=25)
        self.wait_for_cursor(52, 25)
        self.keys("x", "Enter", "n")
        self.wait_for(lambda: not self.screen()[24].strip(), "the prompt to go")
        self.wait_for_cursor(4, 2)
        self.keys("Escape")
        self.wait_for_text("Are you sure (Y/N)?", row=25)
        self.keys("y")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("a.zip"), before)
        self.assert_back_on_the_shell("")
        self.assert_terminal_restored()

    def test_sigterm_while_waiting(self):
        before = self.open_editor(b"untouched")
        self.literal("typed")
        os.kill(self.program_pid(), 15)
        self.assertEqual(self.exit_code(), 255)
        self.assert_back_on_the_shell("^C", "vesker: terminated")
        self.assertEqual(self.read("a.zip"), before)
        self.assert_terminal_restored()

    def test_a_terminal_that_goes_away_is_a_hangup(self):
        # The editor on a pseudo-terminal that is no process's controlling
        # terminal: closing its other end ends the input, with no SIGHUP to
        # tell it. That is a hangup all the same, the archive untouched.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"untouched")
        controller, terminal = os.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        with open(self.path("err.txt"), "wb") as err:
            child = subprocess.Popen([VESKER, "a.zip"], cwd=self.dir, stdin=terminal, stdout=terminal, stderr=err,
                                     start_new_session=True)
        os.close(terminal)
        shown = b""
        while b"Esc" not in shown:
            shown += os.read(controller, 4096)
        os.close(controller)
        self.assertEqual(child.wait(timeout=10), 255)
        self.assertEqual(self.read("err.txt"), b"vesker: hangup\n")
        self.assertEqual(self.read("a.zip"), before)

    def run_in_shell(self, command):
        """Runs a bash command line in the tmux terminal, with pipefail: the
        exit code is vesker's. Its stderr goes to err.txt."""
        script = (f"set -o pipefail; cd {shlex.quote(self.dir)}; stty -g > mode.before; "
                  f"{{ {command}; }} 2> err.txt; echo $? > exit.code; stty -g > mode.after; sleep 600")
        tmux("new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "bash", "-c", script)
        self.session = "e2e"

    def test_editor_refuses_keys_or_screen_that_are_not_a_terminal(self):
        # Keys from a pipe or /dev/null, or the screen into a pipe: the
        # editor does not start, and the archive is left as it was.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"old")
        vesker = shlex.quote(VESKER)
        for name, command in (("pipe", f"printf 'New \\033[21~' | {vesker} a.zip"),
                              ("devnull", f"{vesker} a.zip < /dev/null"),
                              ("cat", f"{vesker} a.zip | cat > out.txt")):
            with self.subTest(name):
                tmux("kill-server", check=False)
                SOCKET[0] = "vesker-e2e-%d-%s-%s" % (os.getpid(), self._testMethodName, name)
                for stale in ("exit.code", "mode.after", "out.txt"):
                    if os.path.exists(self.path(stale)):
                        os.remove(self.path(stale))
                self.run_in_shell(command)
                self.assertEqual(self.exit_code(), 2)
                shown = self.read("out.txt").decode() if name == "cat" else "\n".join(self.screen())
                self.assertIn(",  The editor needs a terminal.", shown)
                self.assertNotIn("Esc = Abort", shown)
                self.assertEqual(self.read("err.txt"),
                                 b"vesker: " + self.path("a.zip").encode() + b": the editor needs a terminal\n")
                self.assertEqual(self.read("a.zip"), before)
                self.assert_terminal_restored()

    def test_terminal_too_small(self):
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"x")
        self.start(["a.zip"], width=70, height=25)
        self.assertEqual(self.exit_code(), 2)
        self.assertTrue(any("at least 80 columns and 25 rows" in line for line in self.screen()))
        self.assertEqual(self.read("a.zip"), before)
        self.assert_terminal_restored()

    def test_comment_too_long_to_edit(self):
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"x" * 801)
        self.start(["a.zip"])
        self.assertEqual(self.exit_code(), 2)
        self.assertTrue(any("Too many lines to edit." in line for line in self.screen()))
        self.assertEqual(self.read("a.zip"), before)

    def test_batch_mode_colours_on_a_terminal(self):
        self.make_python_archive("a.zip", {"a.txt": b"hello"})
        self.write("note.txt", b"stamped\r\n")
        self.start(["a.zip", "note.txt"])
        self.assertEqual(self.exit_code(), 0)
        coloured = self.screen(colours=True)
        notice = [line for line in coloured if "warranty" in line]
        self.assertTrue(notice and "\x1b[93m" in notice[0])
        scanning = [line for line in coloured if "Scanning" in line][0]
        self.assertNotIn("\x1b[3", scanning)  # the terminal's own colours
        self.assert_terminal_restored()

    def test_no_color_in_line_mode(self):
        self.make_python_archive("a.zip", {"a.txt": b"hello"})
        self.write("note.txt", b"stamped\r\n")
        for value, coloured in (("1", False), ("", True)):
            with self.subTest(NO_COLOR=value):
                # A tmux server of its own for each run: a server being
                # killed may still hold its socket.
                tmux("kill-server", check=False)
                SOCKET[0] = "vesker-e2e-%d-%s-%s" % (os.getpid(), self._testMethodName, value or "unset")
                for name in ("exit.code", "mode.after"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.start(["a.zip", "note.txt"], environment="NO_COLOR=%s" % value)
                self.assertEqual(self.exit_code(), 0)
                screen = "\n".join(self.screen(colours=True))
                self.assertIn("warranty", screen)
                self.assertEqual("\x1b[93m" in screen, coloured)
                if not coloured:
                    self.assertNotRegex(screen, "\x1b\\[[0-9;]*[34][0-9]m")  # no SGR colour at all

    def blank_terminal(self):
        """Clears the terminal behind the program's back: only a redraw can
        bring its screen back."""
        tty = tmux("display", "-p", "-t", self.session, "#{pane_tty}").stdout.decode().strip()
        with open(tty, "wb") as f:
            f.write(b"\x1b[2J")
        self.wait_for(lambda: not any(line.strip() for line in self.screen()), "a blank screen")

    def resize(self, width, height):
        tmux("resize-window", "-t", self.session, "-x", str(width), "-y", str(height))

    def test_resize_redraws_the_screen(self):
        before = self.open_editor(TAG + b"first line\r\n")
        self.keys("End")
        self.literal(" one")
        self.wait_for_text("first line one", row=2)
        self.blank_terminal()
        self.resize(100, 30)
        self.wait_for_text("F2 = save", row=12)
        self.wait_for_text("first line one", row=2)
        self.wait_for_cursor(15, 2)
        self.blank_terminal()
        self.resize(60, 20)
        self.wait_for_text("at least 80 columns and 25 rows")
        self.assertEqual(sum(1 for line in self.screen() if line.strip()), 1)
        self.literal(" two")  # typed while the screen is too small: kept
        time.sleep(0.3)
        self.blank_terminal()
        self.resize(80, 25)
        self.wait_for_text("first line one two", row=2)
        self.wait_for_text("F2 = save", row=12)
        self.wait_for_text("Ins Off", row=1)
        self.wait_for_cursor(19, 2)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        expected = TAG + b"first line one two\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, expected))
        self.assert_terminal_restored()

    def test_resize_is_seen_with_no_descriptors_to_spare(self):
        # At five descriptors the editor has no wake-up pipe: the resize's
        # signal itself must end the wait for a key.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, TAG + b"first\r\n")
        self.start(["a.zip"], program=("bash", "-c", 'ulimit -n 5; exec "$0" "$@"', VESKER))
        self.wait_for_text("F2 = save", row=12)
        self.resize(60, 20)
        self.wait_for_text("at least 80 columns and 25 rows")
        self.resize(80, 25)
        self.wait_for_text("F2 = save", row=12)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("a.zip"), with_comment(before, TAG + b"first\r\n"))

    def terminal_state(self):
        """(the alternate screen is on, the terminal is in raw mode)."""
        alternate = tmux("display", "-p", "-t", self.session, "#{alternate_on}").stdout.strip() == b"1"
        tty = tmux("display", "-p", "-t", self.session, "#{pane_tty}").stdout.decode().strip()
        flags = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, check=True).stdout.split()
        return alternate, b"-icanon" in flags and b"-echo" in flags

    def wait_until_stopped(self, pid, stopped=True):
        def state():
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        self.wait_for(lambda: (state() in ("T", "t")) == stopped, "stopped" if stopped else "going on")

    def test_a_stop_that_cannot_stop_leaves_the_editor_going(self):
        # Started by a shell without job control, the editor's process group
        # is orphaned: the kernel drops SIGTSTP's stop, and the editor must
        # take the terminal back at once.
        before = self.open_editor(b"orphaned")
        os.kill(self.program_pid(), signal.SIGTSTP)
        self.wait_for(lambda: self.terminal_state() == (True, True), "the editor's terminal")
        self.wait_for_text("F2 = save", row=12)
        self.literal("ORPHANED")
        self.wait_for_text("ORPHANED", row=2)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("a.zip"), with_comment(before, TAG + b"ORPHANED\r\n"))
        self.assert_terminal_restored()

    def test_a_stop_gives_the_terminal_back_until_the_program_goes_on(self):
        # Ctrl+Z is a key in raw mode; a stop comes from outside. Stopped,
        # the shell gets its screen and terminal mode back; going on, the
        # editor takes them again and draws its screen in full. A job of an
        # interactive shell, as at a prompt: a process group without one
        # (an orphaned one) is never stopped by SIGTSTP.
        before = self.make_python_archive("a.zip", {"a.txt": b"hello"}, b"job control")
        tmux("new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", "bash", "--norc", "--noprofile", "-i")
        self.session = "e2e"
        job = (f"(cd {shlex.quote(self.dir)}; stty -g > mode.before; sh -c 'echo $$ > vesker.pid; "
               f"exec \"$0\" a.zip' {shlex.quote(VESKER)}; echo $? > exit.code; stty -g > mode.after)")
        tmux("send-keys", "-t", self.session, "-l", job)
        tmux("send-keys", "-t", self.session, "Enter")
        self.wait_for_text("F2 = save", row=12)
        pid = self.program_pid()
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(stop=stop):
                self.assertEqual(self.terminal_state(), (True, True))
                os.kill(pid, stop)
                self.wait_until_stopped(pid)
                if stop == signal.SIGTSTP:  # SIGSTOP cannot be caught
                    self.wait_for(lambda: self.terminal_state() == (False, False), "the shell's terminal back")
                self.blank_terminal()
                os.kill(pid, signal.SIGCONT)
                self.wait_until_stopped(pid, False)
                self.wait_for_text("F2 = save", row=12)
                self.wait_for_text("job control", row=2)
                self.assertEqual(self.terminal_state(), (True, True))
        self.literal("def")
        self.wait_for_text("def control", row=2)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("a.zip"), with_comment(before, TAG + b"def control\r\n"))
        self.assert_terminal_restored()


if __name__ == "__main__":
    unittest.main()
