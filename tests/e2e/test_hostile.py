"""Hostile names and files: none may hang, crash, or write where it must not."""

import os
import socket
import subprocess
import unittest
import zipfile

from vesker_run import TAG, TempDirTest, run, with_comment

NOTE = b"hostile\r\n"
COMMENT = TAG + b"hostile\r\n"


class HostileFiles(TempDirTest):
    def setUp(self):
        super().setUp()
        self.write("note.txt", NOTE)
        with zipfile.ZipFile(self.path("real.zip"), "w") as z:
            z.writestr("a.txt", b"a")
        self.archive = self.read("real.zip")

    def assert_refused(self, args, status, what):
        code, out = run(args, self.dir, timeout=10)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.endswith(b"\nERROR (#%d) Opening file.\n" % status), out)

    def test_symbolic_links(self):
        os.symlink("real.zip", self.path("link.zip"))
        code, _ = run(["link.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertTrue(os.path.islink(self.path("link.zip")))
        self.assertEqual(self.read("real.zip"), with_comment(self.archive, COMMENT))
        os.mkdir(self.path("folder"))
        os.symlink("folder", self.path("dirlink.zip"))
        self.assert_refused(["dirlink.zip", "note.txt"], 5, "a link to a directory")
        os.symlink("nothing.zip", self.path("dangling.zip"))
        self.assert_refused(["dangling.zip", "note.txt"], 2, "a dangling link")
        os.symlink("loop2.zip", self.path("loop1.zip"))
        os.symlink("loop1.zip", self.path("loop2.zip"))
        self.assert_refused(["loop1.zip", "note.txt"], 3, "a loop of links")

    def test_special_files_as_archive_or_header(self):
        # Archives are updated in place: only regular files. A header file may
        # also be a FIFO or a device (see test_linux), but never a socket.
        os.mkfifo(self.path("fifo.zip"))
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(self.path("sock.zip"))
        try:
            for special in ("fifo.zip", "sock.zip"):
                with self.subTest(special=special):
                    self.assert_refused([special, "note.txt"], 5, "as archive")
                    self.assert_refused([special], 5, "in the editor")
            self.assert_refused(["real.zip", "sock.zip"], 5, "a socket as header file")
            self.assert_refused(["real.zip", "."], 5, "a directory as header file")
            # Devices have no dot, so only a pattern reaches them as archives.
            for pattern in ("/dev/nul?", "/dev/zer?"):
                with self.subTest(pattern=pattern):
                    self.assert_refused([pattern, "note.txt"], 5, "as archive")
        finally:
            listener.close()
        self.assertEqual(self.read("real.zip"), self.archive)

    def test_sparse_file_over_4_gib(self):
        # A member claims 3.75 GiB of data; behind it stand a central header
        # and the end record, and the file goes on past 4 GiB.
        size = 0xF0000000
        name = self.path("huge.zip")
        local = (b"PK\x03\x04" + b"\x0a\x00" + b"\x00" * 12 + size.to_bytes(4, "little") * 2 +
                 b"\x01\x00\x00\x00" + b"A")
        central = b"PK\x01\x02" + b"\x00" * 24 + b"\x01\x00" + b"\x00" * 16 + b"A"
        end = b"PK\x05\x06" + b"\x00" * 16 + b"\x03\x00" + b"old"
        with open(name, "wb") as f:
            f.write(local)
            f.seek(len(local) + size)
            f.write(central + end)
            field = len(local) + size + len(central) + 20
            f.truncate(5 << 30)
        # What follows the comment keeps the archive from a new comment of
        # another length; --force writes it and cuts the rest.
        code, out = run(["huge.zip", "note.txt"], self.dir, timeout=30)
        self.assertEqual(code, 3, out)
        self.assertTrue(out.endswith(b"Bytes follow the comment: left alone.\n"), out)
        self.assertEqual(os.path.getsize(name), 5 << 30)
        code, out = run(["--force", "huge.zip", "note.txt"], self.dir, timeout=30)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(b"Updating  \n"))
        with open(name, "rb") as f:
            f.seek(field)
            self.assertEqual(f.read(2 + len(COMMENT)), len(COMMENT).to_bytes(2, "little") + COMMENT)
            f.seek(0)
            self.assertEqual(f.read(len(local)), local)
        self.assertEqual(os.path.getsize(name), field + 2 + len(COMMENT))
        os.remove(name)

    def test_end_record_beyond_4_gib_is_found_from_the_end(self):
        # The walk gives up at 4 GiB; an empty end record that ends the file
        # is found from the end, and its comment is set there.
        name = self.path("far.zip")
        local = b"PK\x03\x04" + b"\x00" * 14 + (0xFFFFFFF0).to_bytes(4, "little") * 2 + b"\x01\x00\x00\x00A"
        end = len(local) + 0xFFFFFFF0
        with open(name, "wb") as f:
            f.write(local)
            f.seek(end)
            f.write(b"PK\x05\x06" + b"\x00" * 18)
        code, out = run(["far.zip", "note.txt"], self.dir, timeout=30)
        self.assertEqual(code, 0)
        self.assertTrue(out.endswith(b"Updating  \n"), out)
        with open(name, "rb") as f:
            f.seek(end)
            self.assertEqual(f.read(), b"PK\x05\x06" + b"\x00" * 16 +
                             len(COMMENT).to_bytes(2, "little") + COMMENT)
        os.remove(name)

    def test_length_field_of_65535(self):
        whole = self.archive[:-2] + b"\xff\xff" + b"L" * 65535
        self.write("full.zip", whole)
        cut = whole[:-1]
        self.write("cut.zip", cut)
        code, out = run(["full.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("full.zip"), with_comment(whole, COMMENT))
        # A length one byte past the end: the editor cannot show it; batch
        # mode takes what is there for the comment, and replaces it.
        code, out = run(["cut.zip"], self.dir)
        self.assertTrue(out.endswith(b",  Error reading file...\n"))
        self.assertEqual(self.read("cut.zip"), cut)
        code, out = run(["cut.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        self.assertEqual(self.read("cut.zip"), with_comment(whole, COMMENT))
        self.write("full.zip", whole)
        code, out = run(["full.zip"], self.dir)
        self.assertEqual(code, 2)
        self.assertTrue(out.endswith(b",  Too many lines to edit.\n"))
        self.assertEqual(self.read("full.zip"), whole)

    def test_header_file_of_100_mb_on_one_line(self):
        # Refused once its text passes 1 MiB, not read to its end.
        with open(self.path("huge.txt"), "wb") as f:
            f.write(b"first eighty characters are kept " * 3_200_000)
        code, out = run(["real.zip", "huge.txt"], self.dir, timeout=60)
        self.assertEqual(code, 2, out)
        self.assertTrue(out.endswith(b"The header file is too long.\n"), out)
        self.assertEqual(self.read("real.zip"), self.archive)
        # A text of just 1 MiB is read.
        with open(self.path("mib.txt"), "wb") as f:
            f.write(b"kept" + b" " * ((1 << 20) - 4))
        code, out = run(["real.zip", "mib.txt"], self.dir, timeout=60)
        self.assertEqual(code, 0, out)
        self.assertEqual(self.read("real.zip"), with_comment(self.archive, TAG + b"kept\r\n"))

    def test_pattern_in_a_missing_or_unreadable_directory(self):
        code, out = run(["nodir/*.zip", "note.txt"], self.dir)
        self.assertEqual(code, 1)
        self.assertTrue(out.endswith(b"No match found to " + self.path("nodir/*.zip").encode() + b"\n"))


if __name__ == "__main__":
    unittest.main()
