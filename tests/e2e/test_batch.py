"""Batch mode end to end: the real program, archives made by real tools."""

import os
import stat
import subprocess
import unittest
import zipfile

from vesker_run import TAG, TempDirTest, end_record_offset, run, run_with_stderr, with_comment, BANNER_AND_NOTICE_LINES

NOTE = b"First line of the header\r\n  indented second   \r\n\r\nfourth\r\n"
NEW_COMMENT = TAG + b"First line of the header\r\n  indented second\r\n\r\nfourth\r\n"


class OutputShape(TempDirTest):
    def test_usage(self):
        # Only a run without arguments is wrong: one edits, two or more stamp.
        for args in ([], ["", ""]):
            code, out, err = run_with_stderr(args, self.dir)
            self.assertEqual(code, 1)
            self.assertEqual(err, b"Try 'vesker --help' for more information.\n")
            lines = out.split(b"\n")
            self.assertEqual(lines[0], b"")
            self.assertTrue(lines[1].startswith(b"Vesker"))
            self.assertTrue(lines[2].startswith(b"  "))
            self.assertEqual(lines[3], b"")
            self.assertEqual(b"\n".join(lines[4:]), (
                b"ERROR:  Syntax for Vesker is:\n"
                b"          VESKER <zip> [<header>]\n"
                b"where <zip> is the name of the PkZip file you wish to modify\n"
                b"If no extension is supplied, then .ZIP is assumed.\n\n"
                b"If <header> is supplied then no editing is allowed.  Vesker simply\n"
                b"replaces the current header with the text found in <header>.\n"))
            self.assertNotIn(b"\x1b", out)

    def test_batch_output(self):
        self.make_zip_archive("a.zip", {"a.txt": b"hello\n"})
        self.write("note.txt", NOTE)
        code, out = run(["a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        lines = out.split(b"\n")
        notice = lines[4:13]
        # The notice's text is pinned by its own test; here its block of lines.
        self.assertEqual([len(line) > 0 for line in notice],
                         [False, True, True, True, False, True, True, True, False])
        self.assertEqual(b"\n".join(lines[BANNER_AND_NOTICE_LINES:]),
                         b"Reading header file " + self.path("note.txt").encode() + b"\n" +
                         b"Scanning " + self.path("a.zip").encode() + b",  Updating  \n")
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\r", out)


class Updates(TempDirTest):
    def check_update(self, name, before, note=NOTE, comment=NEW_COMMENT, keep_tail=False):
        self.write("note.txt", note)
        code, out = run([name, "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read(name), with_comment(before, comment, keep_tail))
        self.assert_readers_accept(name, comment)

    def test_archives_made_by_zip(self):
        for old in (b"", b"x", b"o" * 100, b"old comment\r\nover lines", b"L" * 1900):
            with self.subTest(old=len(old)):
                before = self.make_zip_archive("z.zip", {"a.txt": b"hello\n" * 50, "d/b.bin": bytes(range(256)),
                                                         "empty": b""}, old)
                self.check_update("z.zip", before)
                os.remove(self.path("z.zip"))

    def test_archives_made_by_python(self):
        for compression in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            for old in (b"", b"o" * 100, TAG + b"previous\r\n"):
                with self.subTest(compression=compression, old=len(old)):
                    before = self.make_python_archive(
                        "p.zip", {"dir/": b"", "\u00e9t\u00e9.txt": "caf\u00e9".encode(), "z": b""},
                        old, compression)
                    self.check_update("p.zip", before)

    def test_empty_header_clears_the_comment(self):
        before = self.make_python_archive("p.zip", {"a": b"a"}, b"o" * 100)
        self.check_update("p.zip", before, note=b"", comment=b"")

    def test_what_follows_an_old_comment_stays(self):
        # Bytes after the comment are left alone with the archive, unless
        # the new comment fills exactly the old one's place; --force cuts them.
        archive = self.make_python_archive("p.zip", {"a": b"a"}, b"short")
        before = archive + b"TRAILING DATA " * 10
        self.write("p.zip", before)
        self.write("note.txt", NOTE)
        code, out = run(["p.zip", "note.txt"], self.dir)
        self.assertEqual(code, 3)
        self.assertTrue(out.endswith(b",  Bytes follow the comment: left alone.\n"), out)
        self.assertEqual(self.read("p.zip"), before)
        self.write("p.zip", with_comment(archive, b"s" * len(NEW_COMMENT)) + b"TRAILING DATA " * 10)
        code, _ = run(["p.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("p.zip"), with_comment(archive, NEW_COMMENT) + b"TRAILING DATA " * 10)
        self.write("p.zip", before)
        code, _ = run(["--force", "p.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("p.zip"), with_comment(archive, NEW_COMMENT))

    def test_wildcard_over_many_archives(self):
        names = ["one.zip", "Two.ZIP", "three.zip"]
        befores = {n: self.make_python_archive(n, {n: n.encode()}, b"old") for n in names}
        self.write("readme.txt", b"not an archive")
        self.write("note.txt", NOTE)
        code, out = run([self.path("*.zip"), self.path("note.txt")], "/")
        self.assertEqual(code, 0)
        scanned = [line for line in out.split(b"\n") if line.startswith(b"Scanning")]
        self.assertEqual(scanned, [b"Scanning " + self.path(n).encode() + b",  Updating  "
                                   for n in sorted(names)])
        for n in names:
            self.assertEqual(self.read(n), with_comment(befores[n], NEW_COMMENT))

    def test_letter_case_and_default_extension(self):
        before = self.make_python_archive("test.zip", {"a": b"a"})
        self.write("note.txt", NOTE)
        code, out = run(["test", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        # The line shows the name of the file opened.
        self.assertIn(b"Scanning " + self.path("test.zip").encode() + b",  Updating  ", out)
        self.assertEqual(self.read("test.zip"), with_comment(before, NEW_COMMENT))

    def test_default_extension_in_a_dotted_directory(self):
        os.mkdir(self.path("site.git"))
        before = self.make_python_archive("site.git/notes.zip", {"a": b"a"})
        self.write("note.txt", NOTE)
        code, out = run(["notes", "../note.txt"], self.path("site.git"))
        self.assertEqual(code, 0, out)
        self.assertIn(b"Scanning " + self.path("site.git/notes.zip").encode() + b",  Updating  ", out)
        self.assertEqual(self.read("site.git/notes.zip"), with_comment(before, NEW_COMMENT))

    def test_unusual_names(self):
        before = self.make_python_archive("plain.zip", {"a": b"a"})
        for encoded in [b"with space.zip", b"-dash.zip", b"new\nline.zip", b"\xff\xfe.zip"]:
            with self.subTest(name=encoded):
                path = os.path.join(os.fsencode(self.dir), encoded)
                with open(path, "wb") as f:
                    f.write(before)
                self.write("note.txt", NOTE)
                code, out = run([b"--", encoded, b"note.txt"], self.dir)
                self.assertEqual(code, 0, out)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), with_comment(before, NEW_COMMENT))
                self.assertIn(b"Scanning " + path + b",  Updating  ", out)


class Faults(TempDirTest):
    def setUp(self):
        super().setUp()
        self.write("note.txt", NOTE)

    def tail_of(self, out):
        return b"\n".join(out.split(b"\n")[BANNER_AND_NOTICE_LINES + 1:])

    def test_missing_file_and_directory(self):
        code, out = run(["missing.zip", "note.txt"], self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b"Scanning " + self.path("missing.zip").encode() +
                                     b",  \nERROR (#2) Opening file.\n"))
        code, out = run(["nodir/a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b"\nERROR (#3) Opening file.\n"))

    def test_header_file_cannot_be_opened(self):
        before = self.make_python_archive("a.zip", {"a": b"a"})
        code, out = run(["*.zip", "none.txt"], self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b"Reading header file " + self.path("none.txt").encode() +
                                     b"\n\nERROR (#2) Opening file.\n"))
        self.assertEqual(self.read("a.zip"), before)

    def test_directory_and_fifo_among_the_matches(self):
        before = self.make_python_archive("a.zip", {"a": b"a"})
        later = self.make_python_archive("c.zip", {"c": b"c"})
        for blocker in ("b.zip",):
            os.mkdir(self.path(blocker))
            code, out = run(["*.zip", "note.txt"], self.dir)
            self.assertEqual(code, 2)
            self.assertTrue(out.endswith(b"Scanning " + self.path("b.zip").encode() +
                                         b",  \nERROR (#5) Opening file.\n"))
            self.assertEqual(self.read("a.zip"), with_comment(before, NEW_COMMENT))
            self.assertEqual(self.read("c.zip"), later)
            os.rmdir(self.path(blocker))
        os.mkfifo(self.path("b.zip"))
        code, out = run(["*.zip", "note.txt"], self.dir, timeout=10)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b",  \nERROR (#5) Opening file.\n"))
        self.assertEqual(self.read("c.zip"), later)

    def test_read_only_archive_even_as_root(self):
        before = self.make_python_archive("a.zip", {"a": b"a"})
        os.chmod(self.path("a.zip"), 0o444)
        for args in (["a.zip", "note.txt"], ["a.zip"]):
            code, out = run(args, self.dir)
            self.assertEqual(code, 2)
            self.assertTrue(out.endswith(b",  \nERROR (#5) Opening file.\n"))
        self.assertEqual(self.read("a.zip"), before)

    def test_failed_write_leaves_the_archive_as_it_was(self):
        before = self.make_python_archive("a.zip", {"a": b"a"}, b"old")
        code, out = run(["a.zip", "note.txt"], self.dir, file_size_limit=len(before) + 10)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b"Updating  \nUnable to write to file\n"))
        self.assertEqual(self.read("a.zip"), before)

    def test_files_without_a_sound_end_record_are_reported_and_kept(self):
        archive = self.make_python_archive("x.zip", {"a": b"a"})
        os.remove(self.path("x.zip"))
        broken = bytearray(archive)
        broken[end_record_offset(archive) + 10] += 1  # the entry count
        cases = {
            "text.zip": b"just text",
            "empty.zip": b"",
            "count.zip": b"MZ" + bytes(broken),  # neither walked nor found from the end
        }
        for name, data in cases.items():
            self.write(name, data)
        code, out = run(["*.zip", "note.txt"], self.dir)
        self.assertEqual(code, 3)  # done, but archives were left alone
        for name in sorted(cases):
            self.assertIn(b"Scanning " + self.path(name).encode() + b",  Unable to find comment.\n", out)
        for name, data in cases.items():
            self.assertEqual(self.read(name), data)

    def test_a_comment_length_past_the_end_is_mended_in_batch_mode_only(self):
        """A length that promises more than the file holds (what a power
        failure leaves): batch mode takes the comment to the file's end and
        writes the new one, as any update; the editor, which would show the
        comment, reports it unreadable and leaves it."""
        stamped = self.make_python_archive("a.zip", {"a": b"a"}, TAG + b"new\r\n")
        self.write("note.txt", b"new\n")
        data = bytearray(self.make_python_archive("a.zip", {"a": b"a"}, b"abc"))
        field = data.rindex(b"PK\x05\x06") + 20
        data[field] = 200
        self.write("a.zip", bytes(data))
        code, out = run(["a.zip"], self.dir)
        self.assertEqual(code, 3)
        self.assertTrue(out.endswith(b",  Error reading file...\n"), out[-200:])
        self.assertEqual(self.read("a.zip"), bytes(data))
        code, out = run(["a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(b",  Updating  \n"), out[-200:])
        self.assertEqual(self.read("a.zip"), stamped)
        cut = stamped[:field + 1]  # the length field itself cut short
        self.write("a.zip", cut)
        code, out = run(["a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 3)
        self.assertTrue(out.endswith(b",  Error reading file...\n"), out[-200:])
        self.assertEqual(self.read("a.zip"), cut)


if __name__ == "__main__":
    unittest.main()
