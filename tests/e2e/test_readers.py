"""The reader matrix: archives made by Info-ZIP zip, Python's zipfile, 7-Zip
and bsdtar get a new comment, longer or shorter than before; every reader
present must then test them clean and show exactly the new comment."""

import os
import subprocess
import unittest
import zipfile

from vesker_run import TAG, ReaderChecks, TempDirTest, have, run, with_comment

SHORT_NOTE = b"Release notes\r\n"
LONG_NOTE = b"".join((b"%d" % i) * 79 + b"\r\n" for i in range(10))
OLD_LENGTHS = (0, 1, 100, 1900)
READERS = ["unzip -t", "unzip -z", "zipinfo", "zipfile", "java.util.zip", "bsdtar -tf", "7zz t", "7zz a", "go archive/zip"]


def expected_comment(note):
    lines = [line.rstrip(b" ") for line in note.split(b"\r\n")[:-1]]
    return TAG + b"".join(line + b"\r\n" for line in lines)  # every line ends with CR LF


def set_comment(data, comment):
    end = data.rindex(b"PK\x05\x06")
    return data[:end + 20] + len(comment).to_bytes(2, "little") + comment


def old_comment(length):
    return bytes(b"abcdefghij"[i % 10] for i in range(length))


class ReaderMatrix(ReaderChecks, TempDirTest):
    def setUp(self):
        super().setUp()
        source = self.path("src")
        os.makedirs(os.path.join(source, "dir"))
        files = {"stored.txt": b"stored member\n", "empty": b"", "big.txt": b"deflate me " * 4000,
                 "dir/\u00fcn\u00ef\u00e7\u00f8d\u00e9.txt": "caf\u00e9\n".encode()}
        for name, content in files.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(content)
        self.source = source
        self.names = ["stored.txt", "empty", "big.txt", "dir"]

    def made_by(self):
        """Archives by every maker present: name -> bytes."""
        made = {}
        subprocess.run(["zip", "-q", "-r", "-0", self.path("zip_stored.zip"), *self.names], cwd=self.source, check=True)
        subprocess.run(["zip", "-q", "-r", self.path("zip_deflated.zip"), *self.names], cwd=self.source, check=True)
        with zipfile.ZipFile(self.path("python.zip"), "w") as z:
            for root, dirs, files in os.walk(self.source):
                for d in dirs:
                    z.write(os.path.join(root, d), os.path.relpath(os.path.join(root, d), self.source))
                for f in files:
                    path = os.path.join(root, f)
                    method = zipfile.ZIP_STORED if f == "stored.txt" else zipfile.ZIP_DEFLATED
                    z.write(path, os.path.relpath(path, self.source), compress_type=method)
        if have("7zz"):
            subprocess.run(["7zz", "a", "-tzip", self.path("seven.zip"), *self.names], cwd=self.source,
                           check=True, stdout=subprocess.DEVNULL)
        for name in os.listdir(self.dir):
            if name.endswith(".zip"):
                made[name] = self.read(name)
        return made

    def test_every_maker_and_comment_length(self):
        for missing in [r for r in READERS if not have(r.split()[0].replace("java.util.zip", "java")
                                                         .replace("zipfile", "python3"))]:
            print("reader matrix: %s is not installed; skipped" % missing)
        made = self.made_by()
        for maker, plain in sorted(made.items()):
            for old_length in OLD_LENGTHS:
                for note in (SHORT_NOTE, LONG_NOTE):
                    with self.subTest(maker=maker, old=old_length, new=len(note)):
                        name = "%s_%d_%d.zip" % (maker[:-4], old_length, len(note))
                        before = set_comment(plain, old_comment(old_length))
                        self.write(name, before)
                        self.write("note.txt", note)
                        code, out = run([name, "note.txt"], self.dir)
                        self.assertEqual(code, 0, out)
                        comment = expected_comment(note)
                        self.assertEqual(self.read(name), with_comment(before, comment))
                        self.check_readers(name, comment)
        self.run_java_checks()

    @unittest.skipUnless(have("bsdtar"), "bsdtar is not installed")
    def test_bsdtar_archives_with_data_descriptors(self):
        subprocess.run(["bsdtar", "--format", "zip", "-cf", self.path("bsd.zip"), *self.names],
                       cwd=self.source, check=True)
        before = self.read("bsd.zip")
        self.write("note.txt", SHORT_NOTE)
        code, out = run(["bsd.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(b"Updating  \n"), out)
        comment = expected_comment(SHORT_NOTE)
        self.assertEqual(self.read("bsd.zip"), with_comment(before, comment))
        self.check_readers("bsd.zip", comment)
        self.run_java_checks()

    def test_empty_zip64_archive(self):
        """No members: a ZIP64 end record at offset 0, its locator and the
        end record, nothing else."""
        import struct
        zip64_end = b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, 0, 0, 0, 0)
        locator = b"PK\x06\x07" + struct.pack("<IQI", 0, 0, 1)
        end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3)
        before = zip64_end + locator + end + b"old"
        self.write("empty64.zip", before)
        self.write("note.txt", SHORT_NOTE)
        code, out = run(["empty64.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(b"Updating  \n"), out)
        comment = expected_comment(SHORT_NOTE)
        self.assertEqual(self.read("empty64.zip"), with_comment(before, comment))
        path = self.path("empty64.zip")
        shown = subprocess.run(["unzip", "-z", path], capture_output=True).stdout
        self.assertEqual(shown.split(b"\n", 1)[1].rstrip(b"\n"), comment.replace(b"\r\n", b"\n").rstrip(b"\n"))
        with zipfile.ZipFile(path) as z:
            self.assertEqual(z.namelist(), [])
            self.assertEqual(z.comment, comment)
        # 7-Zip refuses this archive as it is, before the update too: of it
        # the update must only keep the verdict.
        self.write("untouched64.zip", before)
        for reader, must_open in ((["bsdtar", "-tf"], True), (["7zz", "t"], False)):
            if not have(reader[0]):
                print("empty ZIP64 archive: %s is not installed; skipped" % reader[0])
                continue
            listed = subprocess.run([*reader, path], capture_output=True)
            untouched = subprocess.run([*reader, self.path("untouched64.zip")], capture_output=True)
            self.assertEqual(listed.returncode, untouched.returncode, (listed, untouched))
            if must_open:
                self.assertEqual(listed.returncode, 0, listed)
            elif listed.returncode != 0:
                print("empty ZIP64 archive: %s opens it neither before nor after" % reader[0])


if __name__ == "__main__":
    unittest.main()
