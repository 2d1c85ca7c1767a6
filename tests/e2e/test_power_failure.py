"""A power failure in the middle of an update: every image of the archive
that the disk can hold afterwards (power_failure.py builds them from the
run's writes under strace) is read by Python's zipfile, unzip -t and Go's
archive/zip. Without barriers, the images refused are exactly those whose
comment length runs past the end of the file: a grown comment's length
field on the disk without the file's new size, and a truncation on the disk
before the shorter length field.

Durable updates: with --sync and for the editor's save no image is
refused, a length field whose two bytes lie on two pages included; the
same command run again mends each image refused without --sync; a failed barrier is a failed write, in a --sync
window and in the editor, which then stays open."""

import os
import re
import shutil
import signal
import tempfile
import unittest
import zipfile

import power_failure
from power_failure import Barrier, Readers, applied, comment_field, images, operations, run_traced, strace_prefix
from test_editor import SOCKET, TerminalSession, tmux
from vesker_run import TAG, VESKER, TempDirTest, end_record_offset, have, run, with_comment

GROWN = "grown length without the new size"
TRUNCATED = "truncated before the shorter length"

# A comment that starts here crosses the end of the second page; a length
# field at 2 pages + 1 - 2 has a byte on each side of it.
ACROSS_PAGE = 2 * power_failure.PAGE - 20
FIELD_ACROSS_PAGE = 2 * power_failure.PAGE + 1

# name -> (comment before, header file, where the comment starts (None: as
# zipfile puts it), the kinds of image that may be refused).
CASES = {
    "grow": (b"old", b"a new line\r\n", None, {GROWN}),
    "grow across a page boundary": (b"old", b"a new line\r\n", ACROSS_PAGE, {GROWN}),
    "same length": (TAG + b"same\r\n", b"new!\r\n", None, set()),
    "shrink": (b"x" * 300, b"short\r\n", None, {TRUNCATED}),
    "clear": (b"x" * 300, b"", None, {TRUNCATED}),
}


def kind_of(data, old_length, new_length, new_size):
    """Which kind of damage an image shows: None when its comment length
    fits in the file."""
    stored, room = comment_field(data)
    if stored <= room:
        return None
    if stored == new_length and len(data) < new_size:
        return GROWN
    if stored == old_length and len(data) == new_size:
        return TRUNCATED
    return "length %d with %d bytes behind the end record" % (stored, room)


class Harness:
    """Builds the archives of the cases and reads the images of a run."""

    def setUp(self):
        super().setUp()
        self.readers = Readers()

    def tearDown(self):
        self.readers.close()
        super().tearDown()

    def make_archive(self, comment, comment_start=None):
        """A.zip with this comment; with `comment_start`, padded so that the
        comment starts there."""
        def build(padding):
            with zipfile.ZipFile(self.path("A.zip"), "w") as z:
                z.writestr("a.txt", b"hello " * 100)
                if padding:
                    z.writestr("pad.bin", b"p" * padding, compress_type=zipfile.ZIP_STORED)
                z.comment = comment
            return self.read("A.zip")

        if comment_start is None:
            return build(0)
        unpadded = len(build(1))
        data = build(1 + comment_start - (unpadded - len(comment)))
        self.assertEqual(end_record_offset(data) + 22, comment_start)
        return data

    def traced_operations(self, before, name="A.zip"):
        """The operations on the archive that trace.txt holds, checked to
        account for every byte the run changed."""
        after = self.read(name)
        with open(self.path("trace.txt")) as f:
            ops = operations(f.read(), self.path(name))
        self.assertEqual(applied(before, ops), after, "the trace does not account for the bytes")
        self.assertNotEqual(after, before)
        return after, ops

    def traced_update(self, case, args=()):
        """Runs `vesker [args] A.zip note.txt` over the case's archive under
        strace: gives the archive before, after, and the operations on it."""
        comment, note, comment_start, _ = CASES[case]
        before = self.make_archive(comment, comment_start)
        self.write("note.txt", note)
        code, out, err = run_traced([*args, "A.zip", "note.txt"], self.dir, self.path("trace.txt"))
        self.assertEqual((code, err), (0, b""), out[-300:])
        return (before, *self.traced_operations(before))

    def refusals(self, before, after, ops):
        """image -> (how it came about, the readers that refused it), with
        the archive before and after the run read by every reader."""
        found = images(before, ops)
        self.assertIn(before, found)
        self.assertIn(after, found)
        verdicts = self.readers.refused(list(found))
        self.assertEqual(verdicts[list(found).index(before)], set(), "a reader refuses the archive before")
        return {data: (how, verdict) for (data, how), verdict in zip(found.items(), verdicts)}

    def kinds(self, before, after, image_data):
        old_length = comment_field(before)[0]
        new_length = comment_field(after)[0]
        return kind_of(image_data, old_length, new_length, len(after))

    def assert_no_image_refused(self, before, after, ops):
        for data, (how, refusing) in self.refusals(before, after, ops).items():
            self.assertEqual(refusing, set(), "refused: " + how)
            self.assertIsNone(self.kinds(before, after, data), how)

    def assert_every_reader_opens(self, name):
        self.assertEqual(self.readers.refused([self.read(name)]), [set()], name)


@unittest.skipUnless(have("strace"), "strace is not installed: the writes of a run are not traced")
class PowerFailure(Harness, TempDirTest):
    def test_without_barriers_only_the_two_kinds_are_refused(self):
        for case, (_, _, _, expected) in CASES.items():
            with self.subTest(case=case):
                before, after, ops = self.traced_update(case)
                self.assertFalse([op for op in ops if isinstance(op, Barrier)], "a run without --sync syncs")
                damaged = {}
                for data, (how, refusing) in self.refusals(before, after, ops).items():
                    kind = self.kinds(before, after, data)
                    if kind is not None:
                        damaged[data] = kind
                    if refusing:
                        self.assertIn(kind, expected, "refused by %s: %s" % (sorted(refusing), how))
                    if kind is not None and have("go"):
                        self.assertIn("go", refusing, how)  # as the issue found
                self.assertEqual(set(damaged.values()), expected)


INJECTED = re.compile(r"^\d+\s+(fdatasync|fsync|syncfs)\(.*\(INJECTED\)$", re.M)


@unittest.skipUnless(have("strace"), "strace is not installed: the writes of a run are not traced")
class DurableBatch(Harness, TempDirTest):
    def test_with_sync_no_image_is_refused(self):
        for case in CASES:
            with self.subTest(case=case):
                self.assert_no_image_refused(*self.traced_update(case, ["--sync"]))

    def test_with_sync_a_length_field_across_a_page_boundary_is_never_torn(self):
        """Its two bytes lie on two pages, which reach the disk apart: the
        high byte of one length beside the low byte of the other must never
        promise more than the file holds (0x01F0 for 0x00F0 and 0x0110)."""
        lines = (b"a" * 77 + b"\r\n") * 2
        cases = [(b"x" * 0xF0, lines + b"a" * 77 + b"\r\n", 0x110), (b"x" * 0x110, lines + b"b" * 45 + b"\r\n", 0xF0)]
        for old, note, new_length in cases:
            with self.subTest(old=len(old), new=new_length):
                before = self.make_archive(old, FIELD_ACROSS_PAGE)
                self.write("note.txt", note)
                code, out, err = run_traced(["--sync", "A.zip", "note.txt"], self.dir, self.path("trace.txt"))
                self.assertEqual((code, err), (0, b""), out[-300:])
                after, ops = self.traced_operations(before)
                self.assertEqual(comment_field(after)[0], new_length)
                self.assert_no_image_refused(before, after, ops)

    def test_running_again_mends_each_refused_image_of_a_run_without_sync(self):
        for case, (_, _, _, expected) in CASES.items():
            with self.subTest(case=case):
                before, after, ops = self.traced_update(case)
                refused = [data for data, (_, refusing) in self.refusals(before, after, ops).items()
                           if refusing or self.kinds(before, after, data)]
                self.assertEqual(bool(refused), bool(expected))
                for data in refused:
                    self.write("A.zip", data)
                    code, out = run(["A.zip", "note.txt"], self.dir)
                    self.assertEqual(code, 0, out[-300:])
                    self.assertTrue(out.endswith(b",  Updating  \n"), out[-300:])
                    self.assertEqual(self.read("A.zip"), after)
                    self.assert_every_reader_opens("A.zip")

    def test_an_undo_that_fails_too_is_told_and_the_next_run_mends(self):
        """The disk full at the length field, and still full for the undo:
        the archive is not put back, and the run says so behind the write's
        own reason; it still reads, and a run with room writes the comment."""
        self.write("note.txt", b"a longer comment than the old one\r\n")
        for options in ([], ["--sync"], ["-k"]):
            with self.subTest(options=options):
                before = self.make_python_archive("A.zip", {"a.txt": b"hello"}, b"old comment here")
                # The first write of the archive, its comment's bytes, holds;
                # every later one fails.
                code, out, err = run_traced([*options, "A.zip", "note.txt"], self.dir, self.path("trace.txt"),
                                            injections=["inject=pwrite64:error=ENOSPC:when=2+"])
                self.assertEqual(code, 2, out[-300:])
                self.assertEqual(out.rstrip(b"\n").split(b"\n")[-1], b"Unable to write to file")
                name = self.path("A.zip").encode()
                self.assertEqual(err, b"vesker: %s: No space left on device\n"
                                      b"vesker: %s: not put back as it was: No space left on device\n" % (name, name))
                self.assertNotEqual(self.read("A.zip"), before)
                self.assert_every_reader_opens("A.zip")
                code, out = run(["A.zip", "note.txt"], self.dir)
                self.assertEqual(code, 0, out[-300:])
                self.assertEqual(self.read("A.zip"), with_comment(before, TAG + b"a longer comment than the old one\r\n"))
        # Where the undo holds, nothing more is said.
        before = self.make_python_archive("A.zip", {"a.txt": b"hello"}, b"old comment here")
        code, out, err = run_traced(["A.zip", "note.txt"], self.dir, self.path("trace.txt"),
                                    injections=["inject=pwrite64:error=ENOSPC:when=2"])
        self.assertEqual((code, err), (2, b"vesker: %s: No space left on device\n" % self.path("A.zip").encode()))
        self.assertEqual(self.read("A.zip"), before)

    def test_a_failed_barrier_of_a_sync_window_is_a_failed_write(self):
        """Archives of one window, their barrier failing with EIO: the run
        reports a failed write and its reason, the archive named is put back
        as it was, and every archive stays readable. On one file system the
        barrier is a syncfs; with an archive on a second one (/dev/shm) it
        is an fdatasync of each, the first of them failing."""
        shm = "/dev/shm"
        apart = os.path.isdir(shm) and os.stat(shm).st_dev != os.stat(self.dir).st_dev
        other = tempfile.mkdtemp(prefix="veskershm", dir=shm) if apart else None
        if other:
            self.addCleanup(shutil.rmtree, other, True)
        self.write("note.txt", b"a new line\r\n")
        cases = [("syncfs", [self.path(name) for name in ("b1.zip", "b2.zip", "b3.zip")], ["b*.zip"],
                  "inject=syncfs:error=EIO"),
                 ("fdatasync", [self.path("b1.zip"), os.path.join(other or shm, "b2.zip")], None,
                  "inject=fdatasync:error=EIO:when=1")]
        for call, names, args, injection in cases:
            with self.subTest(call=call):
                if call == "fdatasync" and not apart:
                    self.skipTest("/dev/shm is no file system apart from " + self.dir)
                before = {name: self.make_python_archive(name, {"a.txt": b"hello"}, b"old") for name in names}
                args = args or names
                code, out, err = run_traced(["--sync", *args, "note.txt"], self.dir, self.path("trace.txt"),
                                            injections=[injection])
                with open(self.path("trace.txt")) as f:
                    self.assertEqual(INJECTED.findall(f.read()), [call])
                self.assertEqual(code, 2, out[-300:])
                self.assertEqual(out.rstrip(b"\n").split(b"\n")[-1], b"Unable to write to file")
                # Each archive the failed barrier undid is reported: a syncfs
                # fails for the whole window, one fdatasync for its own file.
                failed = [os.fsdecode(name) for name in re.findall(rb"vesker: (.*): Input/output error\n", err)]
                self.assertEqual(b"".join(b"vesker: %s: Input/output error\n" % os.fsencode(name)
                                          for name in failed), err)
                self.assertEqual(failed, names if call == "syncfs" else names[:1])
                for name in failed:
                    self.assertEqual(self.read(name), before[name])  # put back
                for name in names:
                    self.assert_every_reader_opens(name)


# The editor's cases: name -> (comment before, where it starts, keys, text
# typed, what the first row of text then shows).
EDITOR_CASES = {
    "grow": (b"old", None, ["End"], " and more", "old and more"),
    "grow across a page boundary": (b"old", ACROSS_PAGE, ["End"], " and more", "old and more"),
    "same length": (TAG + b"abc\r\n", None, [], "xyz", "xyz"),
    "shrink": (TAG + b"line one\r\nline two\r\nline three\r\n", None, ["C-y"], "", "line two"),
    "clear": (TAG + b"only line\r\n", None, ["C-y"], "", ""),
}

EDITOR_BARRIERS = "inject=fdatasync,fsync,syncfs:error=EIO"


@unittest.skipUnless(have("strace"), "strace is not installed: the writes of a run are not traced")
@unittest.skipUnless(have("tmux"), "tmux is not installed: the editor is not tested in a terminal")
class DurableEditorSave(Harness, TerminalSession):
    def edit(self, comment, comment_start, keys, text, shown, injections=(), options=(), mtime_ns=None):
        """Opens A.zip in the editor under strace, in a tmux server of its
        own, and makes the edit; gives the archive before."""
        # A server of its own for each edit: a new session on the socket of
        # a server just killed may still meet that server.
        tmux("kill-server", check=False)
        self.edits = getattr(self, "edits", 0) + 1
        SOCKET[0] = "vesker-e2e-%d-%s-%d" % (os.getpid(), self._testMethodName, self.edits)
        for name in ("exit.code", "mode.before", "mode.after", "vesker.pid", "err.txt"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        before = self.make_archive(comment, comment_start)
        if mtime_ns is not None:
            os.utime(self.path("A.zip"), ns=(mtime_ns, mtime_ns))
        self.start([*options, "A.zip"], program=(*strace_prefix(self.path("trace.txt"), injections), VESKER),
                   redirect="2> err.txt")
        self.wait_for_text("F2 = save", row=12)
        self.keys(*keys)
        if text:
            self.literal(text)
        self.wait_for(lambda: self.screen()[1].rstrip() == shown, repr(shown) + " on the first row")
        return before

    def test_a_save_leaves_no_refused_image(self):
        for case, (comment, comment_start, keys, text, shown) in EDITOR_CASES.items():
            with self.subTest(case=case):
                before = self.edit(comment, comment_start, keys, text, shown)
                self.keys("F10")
                self.assertEqual(self.exit_code(), 0)
                after, ops = self.traced_operations(before)
                if case == "same length":
                    self.assertEqual(comment_field(after), comment_field(before))
                self.assert_no_image_refused(before, after, ops)

    def test_a_save_after_a_failed_one(self):
        # The first fdatasync fails: the save is undone and says so; the
        # next F10 saves, and the run ends as a save that worked.
        before = self.edit(b"old", None, ["End"], " and more", "old and more",
                           injections=["inject=fdatasync:error=EIO:when=1"])
        self.keys("F10")
        self.wait_for_text("Save failed: Input/output error", row=25)
        self.assertIn("F2 = save", self.screen()[11])
        self.assertEqual(self.read("A.zip"), before)
        self.keys("F10")
        self.assertEqual(self.exit_code(), 0)
        with open(self.path("trace.txt")) as f:
            self.assertEqual(INJECTED.findall(f.read()), ["fdatasync"])
        self.assertEqual(self.read("A.zip"), with_comment(before, TAG + b"old and more\r\n"))
        self.assertEqual(self.read("err.txt"), b"")
        self.assert_every_reader_opens("A.zip")
        self.assert_terminal_restored()

    def test_a_failed_barrier_keeps_the_editor_open_and_the_archive_as_it_was(self):
        before = self.edit(b"old", None, ["End"], " and more", "old and more", injections=[EDITOR_BARRIERS])
        self.keys("F10")
        self.wait_for(lambda: self.screen()[24].startswith("Save failed: Input/output error"),
                      "the failed save on the bottom row")
        self.assertIn("F2 = save", self.screen()[11])
        self.assertIn("old and more", self.screen()[1])
        with open(self.path("trace.txt")) as f:
            self.assertRegex(f.read(), INJECTED)
        self.assertEqual(self.read("A.zip"), before)
        self.keys("Escape")
        self.wait_for_text("Are you sure (Y/N)?", row=25)
        self.keys("y")
        self.assertEqual(self.exit_code(), 2)
        self.assertEqual(self.read("err.txt"), b"vesker: " + self.path("A.zip").encode() + b": Input/output error\n")
        self.assertEqual(self.read("A.zip"), before)
        self.assert_terminal_restored()

    def test_a_save_whose_undo_fails_too_says_so(self):
        before = self.edit(b"old", None, ["End"], " and more", "old and more",
                           injections=["inject=pwrite64:error=ENOSPC:when=2+"])
        self.keys("F10")
        self.wait_for_text("Save failed and not undone: No space left on device", row=25)
        self.assertIn("old and more", self.screen()[1])
        self.keys("Escape")
        self.wait_for_text("Are you sure (Y/N)?", row=25)
        self.keys("y")
        self.assertEqual(self.exit_code(), 2)
        name = self.path("A.zip").encode()
        self.assertEqual(self.read("err.txt"), b"vesker: %s: No space left on device\n"
                                               b"vesker: %s: not put back as it was: No space left on device\n"
                                               % (name, name))
        self.assertNotEqual(self.read("A.zip"), before)
        self.assert_every_reader_opens("A.zip")
        self.assert_terminal_restored()

    def test_preserve_mtime_after_a_failed_save_however_the_editor_ends(self):
        # The failed save wrote the archive and put it back: its time is set
        # back however the editor ends after it, a refused save or a break
        # included.
        old_time = 978307200123456789  # 2001-01-01, to the nanosecond
        refused_save = ["P", "K", "C-e", "C-f", "F10"]
        for ending, refused_first, code in (("left", False, 2), ("a refused save, then left", True, 0),
                                            ("a break", False, 255)):
            with self.subTest(ending=ending):
                before = self.edit(b"old", None, ["End"], " and more", "old and more",
                                   injections=["inject=fdatasync:error=EIO:when=1"], options=["--preserve-mtime"],
                                   mtime_ns=old_time)
                self.keys("F10")
                self.wait_for_text("Save failed: Input/output error", row=25)
                self.assertNotEqual(os.stat(self.path("A.zip")).st_mtime_ns, old_time)
                if refused_first:
                    self.keys(*refused_save)
                    self.wait_for_text("Not saved", row=25)
                if ending == "a break":
                    # The program runs under strace, whose child it is.
                    with open("/proc/%d/task/%d/children" % ((self.program_pid(),) * 2)) as f:
                        os.kill(int(f.read().split()[0]), signal.SIGTERM)
                else:
                    self.keys("Escape", "y")
                self.assertEqual(self.exit_code(), code)
                self.assertEqual(self.read("A.zip"), before)
                self.assertEqual(os.stat(self.path("A.zip")).st_mtime_ns, old_time)
                self.assert_terminal_restored()

if __name__ == "__main__":
    unittest.main()
