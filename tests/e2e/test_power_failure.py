"""A power failure in the middle of an update: every image of the archive
that the disk can hold afterwards (power_failure.py builds them from the
run's writes under strace) is read by Python's zipfile, unzip -t and Go's
archive/zip. Without barriers, the images refused are exactly those whose
comment length runs past the end of the file: a grown comment's length
field on the disk without the file's new size, and a truncation on the disk
before the shorter length field."""

import os
import unittest
import zipfile

import power_failure
from power_failure import Barrier, Readers, applied, comment_field, images, operations, run_traced
from vesker_run import TAG, TempDirTest, end_record_offset, have

GROWN = "grown length without the new size"
TRUNCATED = "truncated before the shorter length"

# name -> (comment before, header file, archive padding so that the comment
# crosses a page boundary, the kinds of image that may be refused).
CASES = {
    "grow": (b"old", b"a new line\r\n", False, {GROWN}),
    "grow across a page boundary": (b"old", b"a new line\r\n", True, {GROWN}),
    "same length": (TAG + b"same\r\n", b"new!\r\n", False, set()),
    "shrink": (b"x" * 300, b"short\r\n", False, {TRUNCATED}),
    "clear": (b"x" * 300, b"", False, {TRUNCATED}),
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

    def make_archive(self, comment, across_page):
        """A.zip with this comment; `across_page`: padded so that a comment
        of more than 20 bytes crosses the end of the second page."""
        def build(padding):
            with zipfile.ZipFile(self.path("A.zip"), "w") as z:
                z.writestr("a.txt", b"hello " * 100)
                if padding:
                    z.writestr("pad.bin", b"p" * padding, compress_type=zipfile.ZIP_STORED)
                z.comment = comment
            return self.read("A.zip")

        if not across_page:
            return build(0)
        unpadded = len(build(1))
        data = build(1 + 2 * power_failure.PAGE - 20 - (unpadded - len(comment)))
        self.assertEqual(end_record_offset(data) + 22, 2 * power_failure.PAGE - 20)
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
        comment, note, across_page, _ = CASES[case]
        before = self.make_archive(comment, across_page)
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


if __name__ == "__main__":
    unittest.main()
