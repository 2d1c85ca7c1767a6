"""Kills and concurrent runs: SIGKILL at every write-class system call of a
batch update and of an editor save, at random moments of a wildcard run, and
several runs at once over the same archives. Every archive must stay readable
by every reader present."""

import fcntl
import os
import pty
import random
import select
import shutil
import struct
import subprocess
import termios
import time
import unittest
import zipfile

from vesker_run import TAG, VESKER, TempDirTest, end_record_offset, go_comments, have

LONG_NOTE = b"".join(b"line %d of a longer header\r\n" % i for i in range(1, 8))
SHORT_NOTE = b"short\r\n"


def comment_of_note(note):
    lines = [line.rstrip(b" ") for line in note.split(b"\r\n")[:-1]]
    return TAG + b"".join(line + b"\r\n" for line in lines) if any(lines) else b""


def stored_comment(data):
    """The comment the end record found last promises, and where it ends."""
    field = end_record_offset(data) + 20
    length = int.from_bytes(data[field:field + 2], "little")
    return data[field + 2:field + 2 + length], field + 2 + length


def set_comment(data, comment, tail=b""):
    field = end_record_offset(data) + 20
    return data[:field] + len(comment).to_bytes(2, "little") + comment + tail


def strace_kill(syscall, n, command):
    """The command under strace, killed with SIGKILL on entering the n-th call
    of `syscall` (which then does not happen). A sanitizer build's leak check
    cannot run under ptrace: it is left out."""
    inject = "inject=%s:signal=SIGKILL:when=%d" % (syscall, n)
    return ["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null",
            "-e", "trace=" + syscall, "-e", inject, *command]


class Readers:
    def assert_readable(self, path):
        """Every reader present opens the archive and every member tests good."""
        tested = subprocess.run(["unzip", "-t", path], capture_output=True)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())
        if have("bsdtar"):
            extracted = subprocess.run(["bsdtar", "-xOf", path], capture_output=True)
            self.assertEqual(extracted.returncode, 0, extracted.stderr)
        if have("7zz"):
            tested = subprocess.run(["7zz", "t", path], capture_output=True)
            self.assertEqual(tested.returncode, 0, tested.stdout)
            self.assertIn(b"Everything is Ok", tested.stdout)
        if have("go"):
            code, out = go_comments([path])
            self.assertEqual(code, 0, out)


@unittest.skipUnless(have("strace"), "strace is not installed: kills at system calls are not tested")
class KillAtEveryWrite(Readers, TempDirTest):
    def setUp(self):
        super().setUp()
        source = self.path("src")
        os.makedirs(source)
        with open(os.path.join(source, "deflated.txt"), "wb") as f:
            f.write(b"compress me " * 500)
        with open(os.path.join(source, "stored.bin"), "wb") as f:
            f.write(os.urandom(300))
        subprocess.run(["zip", "-q", self.path("plain.zip"), "deflated.txt", "stored.bin"], cwd=source, check=True)
        self.plain = self.read("plain.zip")
        print_missing()

    def cases(self):
        """name -> (archive before, note, options). Bytes after the comment
        keep a comment of another length out unless --force cuts them."""
        same = comment_of_note(SHORT_NOTE)
        return {
            "grows": (set_comment(self.plain, b"old"), LONG_NOTE, []),
            "shrinks at the end": (set_comment(self.plain, b"o" * 400), SHORT_NOTE, []),
            "shrinks before a tail, forced": (set_comment(self.plain, b"o" * 400, tail=b"T" * 50), SHORT_NOTE,
                                              ["--force"]),
            # Of Vesker's shape, so that the editor's "E" typed over its
            # first letter keeps the length too.
            "same length before a tail": (set_comment(self.plain, TAG + b"sssss\r\n", tail=b"T" * 50), SHORT_NOTE,
                                          []),
            "same length": (set_comment(self.plain, b"s" * len(same)), SHORT_NOTE, []),
            "becomes empty": (set_comment(self.plain, b"o" * 100), b"", []),
        }

    def kill_each_write(self, run_killed):
        """Kills the run at the n-th pwrite64 and the n-th ftruncate for
        every n until a run is no longer killed; checks every result."""
        for name, (before, note, options) in self.cases().items():
            self.write("note.txt", note)
            for syscall in ("pwrite64", "ftruncate"):
                for n in range(1, 6):
                    with self.subTest(case=name, call=syscall, n=n):
                        self.write("a.zip", before)
                        code = run_killed(syscall, n, options)
                        self.assert_readable(self.path("a.zip"))
                        after = self.read("a.zip")
                        if code != -9 and code != 137:
                            self.assertEqual(code, 0)
                            comment, end = stored_comment(after)
                            self.assertEqual(comment, self.new_comment(note, before))
                            break
                else:
                    self.fail("never finished: %s" % name)

    def new_comment(self, note, before):
        return comment_of_note(note)

    def test_batch_update(self):
        def run_killed(syscall, n, options):
            command = strace_kill(syscall, n, [VESKER, *options, "a.zip", "note.txt"])
            return subprocess.run(command, cwd=self.dir, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30).returncode
        self.kill_each_write(run_killed)

    def test_editor_save(self):
        # The editor types "E" over line 1 and saves.
        # What the editor saves has a length of its own: before a tail it
        # is written only with --force, which cuts the tail.
        def run_killed(syscall, n, options):
            command = [VESKER, "--force", "a.zip"]
            return run_in_terminal(strace_kill(syscall, n, command), self.dir, b"E\x1b[21~")

        def saved_comment(note, before):
            self.write("reference.zip", before)
            self.assertEqual(run_in_terminal([VESKER, "--force", "reference.zip"], self.dir, b"E\x1b[21~"), 0)
            comment, _ = stored_comment(self.read("reference.zip"))
            self.assertTrue(comment.startswith(TAG + b"E"))
            return comment
        self.new_comment = saved_comment
        self.kill_each_write(run_killed)


def run_in_terminal(command, cwd, keys, timeout=30):
    """Runs the command on a new 80x25 pseudo-terminal, types the keys once
    the editor's screen is up; gives the exit code."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    child = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True)
    os.close(slave)
    screen = b""
    sent_at = None
    deadline = time.time() + timeout
    try:
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    screen += os.read(master, 65536)
                except OSError:
                    pass
            # Keys typed before the editor takes the terminal into raw mode
            # are flushed: on a slow machine they are typed once more.
            if b"F2 = save" in screen and (sent_at is None or time.time() - sent_at > 3):
                time.sleep(0.05)
                os.write(master, keys)
                sent_at = time.time()
            if child.poll() is not None:
                return child.returncode
        child.kill()
        raise AssertionError("the editor did not end: %r" % screen[-400:])
    finally:
        child.wait()
        os.close(master)


def print_missing():
    for reader in ("bsdtar", "7zz", "go"):
        if not have(reader):
            print("kill safety: %s is not installed; not used as a reader" % reader)


class KillAtRandomMoments(Readers, TempDirTest):
    COUNT = 300

    def make_archives(self):
        plain = make_plain(self)
        os.makedirs(self.path("many"), exist_ok=True)
        for i in range(self.COUNT):
            self.write("many/a%03d.zip" % i, set_comment(plain, b"old comment of the archive"))
        return plain

    def test_kill_at_random_moments_of_a_wildcard_run(self):
        random.seed(20261222)
        plain = self.make_archives()
        # How long a whole run takes here, to kill within it.
        self.write("note.txt", b"measured\r\n")
        start = time.perf_counter()
        subprocess.run([VESKER, self.path("many/*.zip"), "note.txt"], cwd=self.dir, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        duration = time.perf_counter() - start
        # Every archive holds a comment some run wrote whole, but for the one
        # being written at a kill.
        written = {comment_of_note(b"measured\r\n")}
        for note in (LONG_NOTE, SHORT_NOTE):
            self.write("note.txt", note)
            written.add(comment_of_note(note))
            for attempt in range(6):
                with self.subTest(note=len(note), attempt=attempt):
                    child = subprocess.Popen([VESKER, self.path("many/*.zip"), "note.txt"], cwd=self.dir,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
                    time.sleep(random.uniform(0.0, duration))
                    child.kill()
                    child.wait()
                    odd = []
                    for i in range(self.COUNT):
                        path = self.path("many/a%03d.zip" % i)
                        with zipfile.ZipFile(path) as z:
                            self.assertIsNone(z.testzip())
                            if z.comment not in written:
                                odd.append(path)
                    self.assertLessEqual(len(odd), 1, odd)
                    for path in odd:
                        self.assert_readable(path)
                        # A torn comment stays until a later run reaches its
                        # archive, and a later kill may tear another: made
                        # whole, so that each attempt counts its own.
                        with open(path, "wb") as f:
                            f.write(set_comment(plain, comment_of_note(note)))


class Locking(TempDirTest):
    def test_a_second_run_waits_for_the_lock_and_a_break_ends_the_wait(self):
        self.write("a.zip", set_comment(make_plain(self), b"old"))
        before = self.read("a.zip")
        self.write("note.txt", SHORT_NOTE)
        holder = open(self.path("a.zip"), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            for signal_number, released in ((2, False), (15, False), (None, True)):
                child = subprocess.Popen([VESKER, "a.zip", "note.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE)
                # The partial line is shown before the wait.
                out = read_until(child.stdout, b"a.zip,  ")
                time.sleep(0.2)
                self.assertIsNone(child.poll())  # waiting
                self.assertEqual(self.read("a.zip"), before)
                if released:
                    fcntl.flock(holder, fcntl.LOCK_UN)
                else:
                    child.send_signal(signal_number)
                rest, _ = child.communicate(timeout=10)
                if released:
                    self.assertEqual(child.returncode, 0)
                    self.assertEqual(stored_comment(self.read("a.zip"))[0], comment_of_note(SHORT_NOTE))
                else:
                    self.assertEqual(child.returncode, 255, out + rest)
                    self.assertTrue((out + rest).endswith(b"^C\n"), out + rest)
                    self.assertEqual(self.read("a.zip"), before)
        finally:
            holder.close()


def make_plain(test):
    """A small archive made by zip, with no comment."""
    source = test.path("plain_src")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "member.txt"), "wb") as f:
        f.write(b"a member\n" * 10)
    subprocess.run(["zip", "-q", test.path("plain.zip"), "member.txt"], cwd=source, check=True)
    data = test.read("plain.zip")
    os.remove(test.path("plain.zip"))
    return data


def read_until(stream, text, timeout=10):
    """Reads the child's output until it ends with `text`."""
    out = b""
    deadline = time.time() + timeout
    while not out.endswith(text):
        if time.time() > deadline:
            raise AssertionError("no %r in %r" % (text, out))
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                raise AssertionError("output ended: %r" % out)
            out += chunk
    return out


class ConcurrentRuns(Readers, TempDirTest):
    COUNT = 300

    def test_runs_at_once_leave_every_archive_whole(self):
        notes = [LONG_NOTE, SHORT_NOTE, LONG_NOTE.replace(b"line", b"LINE"), b"tiny\r\n"]
        comments = [comment_of_note(note) for note in notes]
        for i, note in enumerate(notes):
            self.write("note%d.txt" % i, note)
        plain = make_plain(self)
        os.makedirs(self.path("many"))
        for repetition in range(8):
            for i in range(self.COUNT):
                self.write("many/a%03d.zip" % i, set_comment(plain, b"x" * 200))
            logs = [open(self.path("run%d.log" % i), "wb") for i in range(len(notes))]
            runs = [subprocess.Popen([VESKER, self.path("many/*.zip"), "note%d.txt" % i], cwd=self.dir,
                                     stdin=subprocess.DEVNULL, stdout=logs[i])
                    for i in range(len(notes))]
            for i, run in enumerate(runs):
                run.wait(timeout=60)
                logs[i].close()
                self.assertEqual(run.returncode, 0, self.read("run%d.log" % i)[-300:])
            for i in range(self.COUNT):
                data = self.read("many/a%03d.zip" % i)
                comment, end = stored_comment(data)
                self.assertIn(comment, comments, "archive %d, repetition %d" % (i, repetition))
                self.assertEqual(end, len(data), "bytes behind the comment: archive %d" % i)
            for i in (0, self.COUNT // 2, self.COUNT - 1):
                self.assert_readable(self.path("many/a%03d.zip" % i))


if __name__ == "__main__":
    unittest.main()
