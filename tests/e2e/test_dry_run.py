"""--dry-run end to end, against the real run over the same archives: the
same lines but the word, the same reasons and exit code, and no byte, size
or time of any archive changed; --json for the dry run; --encoding for the
header file."""

import json
import os
import subprocess
import unittest
import zipfile

from test_listing import (MENU_ART, archive_opens, run_traced, whole_file_signature_comment,
                          with_apk_signing_block, writes_to_archives)
from vesker_run import TAG, VESKER, TempDirTest, have, run_with_stderr

NOTE = b"New comment\r\n  second line\r\n"
NEW_COMMENT = TAG + b"New comment\r\n  second line\r\n"


def read_keeping_access_time(path):
    descriptor = os.open(path, os.O_RDONLY | os.O_NOATIME)
    try:
        with os.fdopen(descriptor, "rb", closefd=False) as f:
            return f.read()
    finally:
        os.close(descriptor)


def as_the_real_run_says(out):
    """The dry run's lines with the real run's word."""
    return out.replace(b",  Would update\n", b",  Updating  \n").replace(b",  Unchanged\n", b",  Updating  \n")


class DryRunArchives(TempDirTest):
    def make_archives(self, directory="."):
        """One archive of every outcome, in `directory`."""
        os.makedirs(self.path(directory), exist_ok=True)

        def archive(name, comment=b"", data=None):
            path = os.path.join(directory, name)
            self.make_python_archive(path, {"a.txt": b"hello " + name.encode()}, comment)
            if data is not None:
                self.write(path, data(self.read(path)))

        archive("old.zip", b"an old comment")
        archive("same.zip", NEW_COMMENT)
        archive("apk.zip", data=with_apk_signing_block)
        archive("whole.zip", whole_file_signature_comment(b"signed"))
        archive("tail.zip", b"short", data=lambda data: data + b"bytes behind the comment")
        archive("empty.zip")
        self.write(os.path.join(directory, "text.zip"), b"no archive at all")
        os.symlink("old.zip", self.path(os.path.join(directory, "link.zip")))
        self.write("note.txt", NOTE)

    def snapshot(self, directory="."):
        """Every archive's bytes and stat times; the access times made older
        than the contents first, so that a read would change them."""
        shot = {}
        for name in sorted(os.listdir(self.path(directory))):
            path = self.path(os.path.join(directory, name))
            if name.endswith(".zip") and not os.path.islink(path) and os.path.isfile(path):
                stamp = os.stat(path)
                shot[name] = (read_keeping_access_time(path), stamp.st_size, stamp.st_mtime_ns,
                              stamp.st_ctime_ns, stamp.st_atime_ns)
        return shot

    def age_access_times(self, directory="."):
        for name in os.listdir(self.path(directory)):
            path = self.path(os.path.join(directory, name))
            if name.endswith(".zip") and not os.path.islink(path) and os.path.isfile(path):
                stamp = os.stat(path)
                try:
                    os.utime(path, ns=(stamp.st_mtime_ns - 10 ** 12, stamp.st_mtime_ns))
                except PermissionError:  # an immutable or append-only file keeps its times
                    pass

    def compare_with_the_real_run(self, args, directory="."):
        """Runs the dry run, then the real run, with the same arguments;
        gives the dry run's (exit code, stdout, stderr)."""
        self.age_access_times(directory)
        before = self.snapshot(directory)
        dry = run_with_stderr(["--dry-run", *args], self.dir)
        self.assertEqual(self.snapshot(directory), before, "the dry run changed an archive")
        real = run_with_stderr(args, self.dir)
        self.assertEqual(dry[0], real[0], dry[1] + real[1])
        self.assertEqual(as_the_real_run_says(dry[1]), real[1])
        self.assertEqual(dry[2], real[2])
        # "Unchanged" where the real run left the bytes as they were.
        after = self.snapshot(directory)
        for name in before:
            line = b"Scanning " + self.path(os.path.join(directory, name)).encode() + b",  Unchanged\n"
            if line in dry[1]:
                self.assertEqual(after[name][0], before[name][0], name)
            would = line.replace(b"Unchanged", b"Would update")
            if would in dry[1]:
                self.assertNotEqual(after[name][0], before[name][0], name)
        return dry


class AgainstTheRealRun(DryRunArchives):
    def test_every_outcome_of_a_pattern(self):
        self.make_archives()
        code, out, _ = self.compare_with_the_real_run(["*.zip", "note.txt"])
        self.assertEqual(code, 3)
        lines = out.split(b"\n")
        self.assertTrue(lines[1].startswith(b"Vesker 1.0"))  # banner and notice as in a real run
        tail = {line.split(b",  ")[0].rsplit(b"/", 1)[1]: line.split(b",  ")[1]
                for line in lines if line.startswith(b"Scanning ")}
        self.assertEqual(tail, {
            b"apk.zip": b"Signed archive: left alone.",
            b"empty.zip": b"Would update",
            b"link.zip": b"Symbolic link: left alone.",
            b"old.zip": b"Would update",
            b"same.zip": b"Unchanged",
            b"tail.zip": b"Bytes follow the comment: left alone.",
            b"text.zip": b"Unable to find comment.",
            b"whole.zip": b"Signed archive: left alone.",
        })

    def test_forced(self):
        self.make_archives()
        code, out, _ = self.compare_with_the_real_run(["--force", "*.zip", "note.txt"])
        self.assertEqual(code, 3)
        self.assertEqual(out.count(b",  Would update\n"), 5)

    def test_archives_a_real_run_could_not_open(self):
        self.make_archives()
        os.chmod(self.path("old.zip"), 0o444)
        os.mkdir(self.path("dir.zip"))
        for args in (["same.zip", "old.zip", "empty.zip", "note.txt"],
                     ["-k", "same.zip", "old.zip", "dir.zip", "missing.zip", "empty.zip", "note.txt"]):
            with self.subTest(args=args):
                code, out, err = self.compare_with_the_real_run(args)
                self.assertEqual(code, 2)
                self.assertIn(b"old.zip,  \nERROR (#5) Opening file.\n", out)
                self.assertIn(b"vesker: %s: Permission denied\n" % self.path("old.zip").encode(), err)

    def test_immutable_and_append_only_archives(self):
        # Both pass the access check; the attributes tell them.
        if not have("chattr"):
            self.skipTest("chattr is not installed")
        self.make_archives()
        for attribute in ("+i", "+a"):
            with self.subTest(attribute=attribute):
                if subprocess.run(["chattr", attribute, self.path("old.zip")], capture_output=True).returncode != 0:
                    self.skipTest("the file system keeps no such attribute, or this user may not set it")
                try:
                    code, out, err = self.compare_with_the_real_run(["same.zip", "old.zip", "note.txt"])
                finally:
                    subprocess.run(["chattr", "-" + attribute[1:], self.path("old.zip")], check=True)
                self.assertEqual(code, 2)
                self.assertIn(b"old.zip,  \nERROR (#5) Opening file.\n", out)
                self.assertEqual(err, b"vesker: %s: Operation not permitted\n" % self.path("old.zip").encode())

    @unittest.skipUnless(have("setpriv") and os.geteuid() == 0, "needs root and setpriv to run as nobody")
    def test_another_users_archives(self):
        # Nobody may read them, not write them: the dry run tells so as the
        # real run does, without write permission of its own.
        self.make_archives()
        os.chmod(self.dir, 0o755)
        nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", VESKER]
        before = self.snapshot()
        dry = subprocess.run([*nobody, "-n", "-k", "old.zip", "same.zip", "note.txt"], cwd=self.dir,
                             capture_output=True, timeout=20)
        real = subprocess.run([*nobody, "-k", "old.zip", "same.zip", "note.txt"], cwd=self.dir,
                              capture_output=True, timeout=20)
        self.assertEqual(self.snapshot(), before)
        self.assertEqual((dry.returncode, dry.stdout, dry.stderr), (real.returncode, real.stdout, real.stderr))
        self.assertEqual(dry.returncode, 2)
        self.assertEqual(dry.stdout.count(b"ERROR (#5) Opening file."), 2)

    @unittest.skipUnless(have("setpriv") and os.geteuid() == 0, "needs root and setpriv to run as nobody")
    def test_preserve_mtime_of_another_users_archive(self):
        # Nobody may write them but not set their times: the dry run says so
        # for the archive a real run would write, and for that one only.
        self.make_archives()
        os.chmod(self.dir, 0o755)
        for name in ("old.zip", "same.zip"):
            os.chmod(self.path(name), 0o666)
        nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", VESKER]
        args = ["-q", "--preserve-mtime", "old.zip", "same.zip", "note.txt"]
        dry = subprocess.run([*nobody, "-n", *args], cwd=self.dir, capture_output=True, timeout=20)
        real = subprocess.run([*nobody, *args], cwd=self.dir, capture_output=True, timeout=20)
        self.assertEqual((dry.returncode, dry.stderr), (real.returncode, real.stderr))
        self.assertEqual(dry.stderr, b"vesker: %s: modification time not kept: Operation not permitted\n" %
                         self.path("old.zip").encode())

    def test_header_refusals(self):
        self.make_archives()
        headers = {
            "nul.txt": b"text\x00more",
            "signature.txt": b"PK\x05\x06 in the text\r\n",
            "eleven.txt": b"line\r\n" * 11,
        }
        for name, text in headers.items():
            self.write(name, text)
        for args in (["*.zip", "nul.txt"], ["*.zip", "signature.txt"], ["*.zip", "eleven.txt"],
                     ["*.zip", "missing.txt"], ["--encoding=utf-8", "*.zip", "nul.txt"]):
            with self.subTest(args=args):
                code, out, _ = self.compare_with_the_real_run(args)
                self.assertEqual(code, 2)
                self.assertNotIn(b"Scanning", out)

    def test_header_that_is_not_utf8_with_utf8_chosen(self):
        self.make_archives()
        self.write("latin.txt", b"caf\xe9\r\n")
        for options in ([], ["--exact"]):
            with self.subTest(options=options):
                code, out, err = self.compare_with_the_real_run(["--encoding=utf-8", *options, "*.zip", "latin.txt"])
                self.assertEqual(code, 2)
                self.assertTrue(out.endswith(b"The header file is not UTF-8 text.\n"), out)
                self.assertEqual(err, b"vesker: %s: not valid UTF-8\n" % self.path("latin.txt").encode())
        # Guessed, it is code page 437 text.
        code, _, _ = self.compare_with_the_real_run(["old.zip", "latin.txt"])
        self.assertEqual(code, 0)

    def test_exact_header(self):
        self.make_archives()
        self.write("exact.txt", b"as it is\n")
        code, _, _ = self.compare_with_the_real_run(["--exact", "old.zip", "empty.zip", "exact.txt"])
        self.assertEqual(code, 0)

    @unittest.skipUnless(have("strace"), "strace is not installed: the dry run's system calls are not seen")
    def test_nothing_is_opened_for_writing(self):
        self.make_archives()
        result, calls = run_traced(["-n", "--force", "*.zip", "note.txt"], self.dir)
        self.assertEqual(result.returncode, 3, result.stderr)
        opens = archive_opens(calls)
        self.assertEqual(len(opens), 7, opens)  # all but the link
        self.assertFalse([call for call in opens if "O_RDONLY" not in call or "O_NOATIME" not in call])
        self.assertEqual(writes_to_archives(calls), [])


def with_stated_length(data, length):
    """The archive with its comment-length field stating `length`."""
    field = data.rindex(b"PK\x05\x06") + 20
    return data[:field] + length.to_bytes(2, "little") + data[field + 2:]


class WhatAPowerFailureLeaves(DryRunArchives):
    def test_a_comment_length_past_the_end_would_be_mended(self):
        # A grown length on the disk without the file's new size; a
        # truncation before the shorter length, the new comment already there.
        self.write("note.txt", NOTE)
        cases = [("grown", b"old", 40), ("truncated", NEW_COMMENT, 300)]
        for what, comment, length in cases:
            with self.subTest(what):
                self.make_python_archive("past.zip", {"a.txt": b"hello"}, comment)
                self.write("past.zip", with_stated_length(self.read("past.zip"), length))
                code, out, err = self.compare_with_the_real_run(["past.zip", "note.txt"])
                self.assertEqual((code, err), (0, b""))
                self.assertIn(b"Scanning " + self.path("past.zip").encode() + b",  Would update\n", out)
                with zipfile.ZipFile(self.path("past.zip")) as z:
                    self.assertEqual(z.comment, NEW_COMMENT)
                self.write("past.zip", with_stated_length(self.read("past.zip"), length))
                code, out, _ = run_with_stderr(["-n", "--json", "past.zip", "note.txt"], self.dir)
                self.assertEqual(json.loads(out)["result"], "would update")

    def test_two_end_records_are_left_alone_as_by_the_real_run(self):
        self.write("note.txt", NOTE)
        first = self.make_python_archive("first.zip", {"a.txt": b"first"}, b"f" * len(NEW_COMMENT))
        second = self.make_python_archive("second.zip", {"b.txt": b"second"}, b"second")
        cases = [("bytes follow the first comment", b"PK\x05\x06" + bytes(18) + second, [], b"Bytes follow"),
                 ("the first comment of the new length", first + second, [], b"Two end records"),
                 ("forced", b"PK\x05\x06" + bytes(18) + second, ["--force"], b"Two end records")]
        for what, data, options, verdict in cases:
            with self.subTest(what):
                self.write("two.zip", data)
                code, out, err = self.compare_with_the_real_run([*options, "two.zip", "note.txt"])
                self.assertEqual(code, 3)
                self.assertIn(b"Scanning " + self.path("two.zip").encode() + b",  " + verdict, out)
                self.assertTrue(err.startswith(b"vesker: " + self.path("two.zip").encode() + b": "), err)
                self.assertEqual(self.read("two.zip"), data)


class JsonDryRun(DryRunArchives):
    def test_objects_for_every_outcome(self):
        self.make_archives()
        self.age_access_times()
        before = self.snapshot()
        code, out, err = run_with_stderr(["-n", "--json", "*.zip", "note.txt"], self.dir)
        self.assertEqual(self.snapshot(), before)
        plain = run_with_stderr(["-n", "*.zip", "note.txt"], self.dir)
        self.assertEqual((code, err), plain[0::2])
        objects = {os.path.basename(item["archive"]): item
                   for item in (json.loads(line) for line in out.decode().split("\n")[:-1])}
        new = NEW_COMMENT.decode()
        self.assertEqual(objects["old.zip"], {
            "archive": self.path("old.zip"), "comment": "an old comment", "encoding": "utf-8", "bytes": 14,
            "new_comment": new, "result": "would update"})
        self.assertEqual(objects["same.zip"]["result"], "unchanged")
        self.assertEqual(objects["empty.zip"]["result"], "would update")
        self.assertEqual((objects["apk.zip"]["result"], objects["apk.zip"]["reason"], objects["apk.zip"]["signed"]),
                         ("left alone", "signed (APK signing block)", "apk"))
        self.assertEqual((objects["whole.zip"]["reason"], objects["whole.zip"]["signed"]),
                         ("signed (whole-file signature)", "whole-file"))
        self.assertEqual(objects["tail.zip"]["reason"], "24 bytes follow the comment")
        self.assertEqual(objects["text.zip"], {"archive": self.path("text.zip"), "error": "no end record found"})
        self.assertEqual(objects["link.zip"], {"archive": self.path("link.zip"),
                                               "error": "symbolic link, not followed"})
        self.assertEqual(len(objects), 8)

    def test_only_objects_on_stdout(self):
        self.make_archives()
        os.chmod(self.path("old.zip"), 0o444)
        code, out, err = run_with_stderr(["-n", "--json", "same.zip", "old.zip", "empty.zip", "note.txt"],
                                         self.dir)
        self.assertEqual(code, 2)
        self.assertEqual([json.loads(line) for line in out.decode().split("\n")[:-1]], [
            {"archive": self.path("same.zip"), "comment": NEW_COMMENT.decode(), "encoding": "utf-8",
             "bytes": len(NEW_COMMENT), "new_comment": NEW_COMMENT.decode(), "result": "unchanged"},
            {"archive": self.path("old.zip"), "error": "Permission denied"},
        ])
        self.assertEqual(err, b"vesker: %s: Permission denied\n" % self.path("old.zip").encode())
        code, out, err = run_with_stderr(["-n", "--json", "*.zip", "missing.txt"], self.dir)
        self.assertEqual((code, out), (2, b""))
        self.assertEqual(err, b"vesker: %s: No such file or directory\n" % self.path("missing.txt").encode())


class HeaderEncoding(TempDirTest):
    def test_the_encoding_chosen_decides_for_the_header(self):
        # 80 characters of UTF-8 art, 160 bytes: as UTF-8 one line of 80
        # columns; as code page 437, 160 columns, cut at 80.
        line = b"\xc4\xb3" * 80
        self.write("note.txt", line + b"\r\n")
        for options, stored, err in (([], line, b""),
                                     (["--encoding=cp437"], line[:80],
                                      b"vesker: %s: line 1 cut at 80 columns\n")):
            with self.subTest(options=options):
                self.make_python_archive("a.zip", {"a": b"a"}, b"old")
                code, _, said = run_with_stderr([*options, "a.zip", "note.txt"], self.dir)
                self.assertEqual(code, 0)
                self.assertEqual(said, err.replace(b"%s", self.path("note.txt").encode()))
                with open(self.path("a.zip"), "rb") as f:
                    self.assertTrue(f.read().endswith(TAG + stored + b"\r\n"))

    def test_art_listed_as_it_was_stamped(self):
        self.write("note.txt", MENU_ART + b"\r\n")
        self.make_python_archive("a.zip", {"a": b"a"}, b"old")
        code, _, _ = run_with_stderr(["--encoding=cp437", "a.zip", "note.txt"], self.dir)
        self.assertEqual(code, 0)
        code, out, _ = run_with_stderr(["-l", "--encoding=cp437", "a.zip"], self.dir)
        self.assertEqual(out.decode().split("\n")[2], "  ─│ menu ═╗")


if __name__ == "__main__":
    unittest.main()
