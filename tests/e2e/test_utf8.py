"""Text as Linux writes it, end to end: UTF-8 header files become UTF-8
comments cut to 80 columns, never inside a character; code page 437 text keeps
its bytes; every line ends with CR LF; a header file that is not text is
refused before any archive is touched."""

import subprocess
import unittest
import zipfile

from vesker_run import TAG, VESKER, ReaderChecks, TempDirTest, run, with_comment

RULER = b"".join(b"%d" % (i % 10) for i in range(1, 81))
UTF8_LINES = [
    "Gr\u00fc\u00dfe \u2013 na\u00efve \u20ac5 \u65e5\u672c",
    "x" * 79 + "\u00e9",
    "\u4e2d" * 30,
    "\u2554" + "\u2550" * 78 + "\u2557",
    "e\u0301 and \U0001f600",
]


class Utf8Headers(ReaderChecks, TempDirTest):
    def stamp(self, note, archive="a.zip"):
        before = self.make_zip_archive(archive, {"a.txt": b"hello\n"}, b"old")
        self.write("note.txt", note)
        code, out = run([archive, "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        return before

    def assert_python_reads_lines(self, name, lines, encoding):
        with zipfile.ZipFile(self.path(name)) as archive:
            text = archive.comment.decode(encoding)
        self.assertEqual(text.split("\r\n"), [TAG.decode().rstrip("\r\n")] + lines + [""])

    def test_utf8_lines_are_kept_whole(self):
        note = "\n".join(UTF8_LINES).encode() + b"\n"
        before = self.stamp(note)
        comment = TAG + b"".join(line.encode() + b"\r\n" for line in UTF8_LINES)
        self.assertEqual(self.read("a.zip"), with_comment(before, comment))
        self.assert_python_reads_lines("a.zip", UTF8_LINES, "utf-8")
        self.check_readers("a.zip", comment)
        self.run_java_checks()

    def test_lines_are_cut_to_80_columns_between_characters(self):
        cases = [
            ("x" * 79 + "\u00e9tail", "x" * 79 + "\u00e9"),
            ("\u4e2d" * 41, "\u4e2d" * 40),
            ("x" * 79 + "\u4e2d", "x" * 79),  # a wide character would end at column 81
            ("x" * 79 + "e\u0301!", "x" * 79 + "e\u0301"),
            ("\u20ac" * 100, "\u20ac" * 80),
        ]
        for given, kept in cases:
            with self.subTest(given=given):
                before = self.stamp(given.encode() + b"\r\n")
                self.assertEqual(self.read("a.zip"), with_comment(before, TAG + kept.encode() + b"\r\n"))
                self.assert_python_reads_lines("a.zip", [kept], "utf-8")

    def test_a_full_line_is_a_line_of_its_own(self):
        before = self.stamp(RULER + b"\nRelease 2.3\n")
        comment = TAG + RULER + b"\r\nRelease 2.3\r\n"
        self.assertEqual(self.read("a.zip"), with_comment(before, comment))
        shown = subprocess.run(["unzip", "-z", self.path("a.zip")], capture_output=True).stdout
        self.assertEqual(shown.split(b"\n")[2:4], [RULER, b"Release 2.3"])
        self.check_readers("a.zip", comment)
        self.run_java_checks()

    def test_code_page_437_keeps_its_bytes(self):
        art = b"\xc9\xcd\xcd\xbb\r\n\xba\xb0\xb0\xba\r\n\xc8\xcd\xcd\xbc\r\n" + b"\xdb" * 90 + b"\r\n"
        before = self.stamp(art)
        comment = TAG + art[:-12] + b"\r\n"  # the last line cut to 80 bytes
        self.assertEqual(self.read("a.zip"), with_comment(before, comment))
        lines = ["\u2554\u2550\u2550\u2557", "\u2551\u2591\u2591\u2551", "\u255a\u2550\u2550\u255d", "\u2588" * 80]
        self.assert_python_reads_lines("a.zip", lines, "cp437")
        self.check_readers("a.zip", comment)
        self.run_java_checks()

    def test_broken_utf8_is_read_as_code_page_437(self):
        for broken in (b"x" * 79 + b"\xc3", b"\xc0\xaf overlong", b"\xed\xa0\x80 surrogate"):
            with self.subTest(broken=broken):
                before = self.stamp(broken + b"\n")
                self.assertEqual(self.read("a.zip"), with_comment(before, TAG + broken + b"\r\n"))


class NotText(TempDirTest):
    def test_an_archive_as_header_is_refused(self):
        before = self.make_python_archive("a.zip", {"a.txt": b"a"}, b"keep")
        header = self.make_python_archive("b.zip", {"b.txt": b"b"}, b"also keep")
        result = subprocess.run([VESKER, "a.zip", "b.zip"], cwd=self.dir, capture_output=True,
                                stdin=subprocess.DEVNULL, timeout=20)
        self.assertEqual(result.returncode, 2, result.stdout)
        name = self.path("b.zip").encode()
        self.assertIn(b"Reading header file " + name + b"\nThe header file is a ZIP archive, not a text file.\n",
                      result.stdout)
        self.assertIn(b"vesker ARCHIVE... HEADER", result.stdout)
        self.assertIn(b"quote a pattern", result.stdout)
        self.assertNotIn(b"Scanning", result.stdout)
        self.assertEqual(result.stderr, b"vesker: " + name + b": not a text file\n")
        self.assertEqual(self.read("a.zip"), before)
        self.assertEqual(self.read("b.zip"), header)

    def test_a_nul_byte_is_refused(self):
        before = self.make_python_archive("a.zip", {"a.txt": b"a"}, b"keep")
        for content in (b"\0", b"text\r\nmore\0text", b"x" * 40000 + b"\0"):
            with self.subTest(size=len(content)):
                self.write("note.bin", content)
                result = subprocess.run([VESKER, "a.zip", "note.bin"], cwd=self.dir, capture_output=True,
                                        stdin=subprocess.DEVNULL, timeout=20)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertTrue(result.stdout.endswith(b"\nThe header file is not a text file.\n"), result.stdout)
                self.assertIn(b": not a text file\n", result.stderr)
                self.assertEqual(self.read("a.zip"), before)


if __name__ == "__main__":
    unittest.main()
