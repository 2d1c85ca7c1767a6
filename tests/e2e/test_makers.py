"""Archives from every common maker, the ones the forward walk cannot read
among them (data descriptors, a program in front, ZIP64 records): each gets
its new comment, and every reader present then tests it clean."""

import io
import os
import subprocess
import tempfile
import textwrap
import unittest
import zipfile

from vesker_run import TAG, ReaderChecks, TempDirTest, have, run, with_comment

NOTE = b"Stamped by vesker\r\n"
COMMENT = TAG + NOTE

GO_WRITER = textwrap.dedent("""\
    package main

    import (
        "archive/zip"
        "os"
    )

    func main() {
        out, err := os.Create(os.Args[1])
        if err != nil {
            panic(err)
        }
        w := zip.NewWriter(out)
        for _, name := range []string{"one.txt", "dir/two.txt"} {
            f, err := w.Create(name)
            if err != nil {
                panic(err)
            }
            f.Write([]byte("written by Go: " + name + "\\n"))
        }
        if err := w.Close(); err != nil {
            panic(err)
        }
        out.Close()
    }
    """)


class Unseekable(io.RawIOBase):
    """A file that can only be written forward, as a pipe is."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, data):
        return self.f.write(data)


class Makers(ReaderChecks, TempDirTest):
    def setUp(self):
        super().setUp()
        self.source = self.path("src")
        os.makedirs(os.path.join(self.source, "dir"))
        for name, content in {"a.txt": b"alpha\n" * 50, "dir/b.txt": b"beta\n", "empty": b""}.items():
            with open(os.path.join(self.source, name), "wb") as f:
                f.write(content)
        self.write("note.txt", NOTE)

    def make(self, name, command):
        subprocess.run(command, shell=True, cwd=self.source, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.read(name)

    def assert_updated(self, name, before, stub=False, seven_zip=True):
        code, out = run([name, "note.txt"], self.dir, timeout=60)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(b",  Updating  \n"), out)
        self.assertEqual(self.read(name), with_comment(before, COMMENT))
        self.check_readers(name, COMMENT, stub=stub, seven_zip=seven_zip)

    def test_makers_the_walk_can_and_cannot_read(self):
        zip_to = "zip -q -r %s a.txt dir empty" % self.path("plain.zip")
        makers = {
            "plain.zip": zip_to,
            "piped.zip": "zip -q -r - a.txt dir empty > %s" % self.path("piped.zip"),
            "forced64.zip": "zip -q -r -fz %s a.txt dir empty" % self.path("forced64.zip"),
            "stub.zip": "%s && (printf 'MZ a program in front\\n'; cat %s) > %s" % (
                zip_to, self.path("plain.zip"), self.path("stub.zip")),
            "stub_adjusted.zip": "%s && (printf 'MZ a program in front\\n'; cat %s) > %s && zip -q -A %s" % (
                zip_to, self.path("plain.zip"), self.path("stub_adjusted.zip"), self.path("stub_adjusted.zip")),
        }
        if have("jar"):
            makers["made.jar"] = "jar cf %s a.txt dir empty" % self.path("made.jar")
        else:
            print("makers: jar is not installed; skipped")
        if have("bsdtar"):
            makers["bsd.zip"] = "bsdtar --format zip -cf %s a.txt dir empty" % self.path("bsd.zip")
        else:
            print("makers: bsdtar is not installed; skipped")
        if have("git"):
            makers["git.zip"] = ("git init -q . && git add -A && git -c user.name=t -c user.email=t@t "
                                 "commit -q -m m && git archive --format=zip -o %s HEAD" % self.path("git.zip"))
        for name, command in makers.items():
            with self.subTest(maker=name):
                before = self.make(name, command)
                # 7-Zip opens no archive whose offsets a stub in front shifted.
                self.assert_updated(name, before, stub=name.startswith("stub"),
                                    seven_zip=name != "stub.zip")
        self.run_java_checks()

    def test_python_zipfile_to_a_stream(self):
        with open(self.path("stream.zip"), "wb") as f:
            with zipfile.ZipFile(Unseekable(f), "w", compression=zipfile.ZIP_DEFLATED) as z:
                z.writestr("a.txt", b"streamed " * 100)
                z.writestr("b.txt", b"")
        before = self.read("stream.zip")
        self.assertIn(b"PK\x07\x08", before)  # the sizes follow the data
        self.assert_updated("stream.zip", before)
        self.run_java_checks()

    def test_python_zipfile_with_zip64_records(self):
        with zipfile.ZipFile(self.path("many.zip"), "w") as z:
            for i in range(65536 + 10):
                z.writestr("m%05d" % i, b"")
        before = self.read("many.zip")
        self.assertIn(b"PK\x06\x06", before)
        self.assert_updated("many.zip", before)
        self.run_java_checks()

    @unittest.skipUnless(have("go"), "go is not installed: Go's archive/zip writer is not tested")
    def test_go_archive_writer(self):
        program = self.path("write.go")
        self.write("write.go", GO_WRITER.encode())
        cache = tempfile.mkdtemp(prefix="veskergo", dir="/tmp")
        env = dict(os.environ, GOCACHE=cache, GOPATH=cache, GOFLAGS="-modcacherw", GO111MODULE="off")
        try:
            subprocess.run(["go", "run", program, self.path("go.zip")], check=True, env=env,
                           cwd=self.dir, timeout=240, capture_output=True)
        finally:
            subprocess.run(["rm", "-rf", cache])
        before = self.read("go.zip")
        self.assertIn(b"PK\x07\x08", before)
        self.assert_updated("go.zip", before)
        self.run_java_checks()


if __name__ == "__main__":
    unittest.main()
