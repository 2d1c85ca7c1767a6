"""--list and --json end to end: the comments as they are, on a pipe and on a
terminal, read only, under a shared lock; JSON read back with Python's json;
--encoding in the listing and the editor."""

import fcntl
import json
import os
import re
import resource
import signal
import struct
import subprocess
import time
import unittest

from test_editor import EARLIER, PROMPT, TerminalSession
from vesker_run import TAG, VESKER, TempDirTest, have, read_until, run_with_stderr

# The glyphs code page 437 shows for the bytes 1 to 31 and 127, written out
# here rather than taken from the program.
LOW_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DELETE_GLYPH = "⌂"
CONTROLS = bytes(b for b in range(1, 32) if b not in (10, 13)) + b"\x7f"


def glyphs_of(data):
    """Code page 437 text as its glyphs, the line ends kept."""
    shown = []
    for byte in data:
        if byte in (10, 13):
            shown.append(chr(byte))
        elif byte == 0:
            shown.append(" ")
        elif byte < 32:
            shown.append(LOW_GLYPHS[byte - 1])
        elif byte == 127:
            shown.append(DELETE_GLYPH)
        else:
            shown.append(bytes([byte]).decode("cp437"))
    return "".join(shown)


# Code page 437 art that is valid UTF-8 without a sign of art: ─│ menu ═╗.
MENU_ART = b"\xc4\xb3 menu \xcd\xbb"

# name -> (stored comment, the lines the listing shows for it)
COMMENTS = {
    "ascii.zip": (b"plain ASCII text", ["plain ASCII text"]),
    "box.zip": (b"\xc9\xcd\xcd\xbb\r\n\xba" + CONTROLS + b"\xba\r\n\xc8\xcd\xcd\xbc\r\n",
                ["╔══╗", "║" + glyphs_of(CONTROLS) + "║", "╚══╝"]),
    "empty.zip": (b"", ["(no comment)"]),
    "lf.zip": (b"first\nsecond\n\nfourth", ["first", "second", "", "fourth"]),
    "utf8.zip": (TAG + "Grüße, ελληνικά, кириллица\r\n日本語 🎉 e\u0301\r\n".encode(),
                 [TAG.decode().rstrip("\r\n"), "Grüße, ελληνικά, кириллица", "日本語 🎉 e\u0301"]),
}


def expected_listing(directory, names, shown={}):
    """The listing of these archives of COMMENTS; `shown`: names shown
    otherwise than as their files are named."""
    lines = []
    for name in names:
        lines.append(os.path.join(directory, shown.get(name, name)))
        lines += ["  " + line if line else "  " for line in COMMENTS[name][1]]
    return "".join(line + "\n" for line in lines).encode()


def le16(value):
    return struct.pack("<H", value)


def with_apk_signing_block(data):
    """The archive with an APK signing block in front of its central
    directory, the end record's directory offset moved behind it."""
    end = data.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    pair = struct.pack("<Q", 4 + 6) + b"\x1a\x87\x09\x71" + b"signed"
    size = len(pair) + 8 + 16
    block = struct.pack("<Q", size) + pair + struct.pack("<Q", size) + b"APK Sig Block 42"
    signed = bytearray(data[:directory] + block + data[directory:])
    struct.pack_into("<I", signed, end + len(block) + 16, directory + len(block))
    return bytes(signed)


def whole_file_signature_comment(text):
    """A comment that ends with the footer of a whole-file signature."""
    length = len(text) + 6
    return text + le16(length) + b"\xff\xff" + le16(length)


def run_traced(args, cwd):
    """Runs vesker under strace; gives the result and the calls of its
    thread that open, close and write files."""
    log = os.path.join(cwd, "calls.log")
    result = subprocess.run(["strace", "-o", log, "-e", "trace=openat,open,close,pwrite64,write,ftruncate",
                             VESKER, *args], cwd=cwd, capture_output=True, timeout=30,
                            env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    with open(log) as f:
        return result, [line for line in f if "(" in line]


def archive_opens(calls):
    return [call for call in calls if call.startswith(("openat(", "open(")) and
            (".zip" in call or "/proc/self/fd/" in call)]


def writes_to_archives(calls):
    """The calls that write to an archive, or change its length, while it is
    open; any pwrite64 or ftruncate at all."""
    archives, writes = set(), []
    for call in calls:
        descriptor = re.search(r"= (\d+)", call) if call in archive_opens([call]) else None
        if descriptor:
            archives.add(int(descriptor.group(1)))
        elif call.startswith("close("):
            archives.discard(int(re.match(r"close\((\d+)", call).group(1)))
        elif call.startswith(("pwrite64(", "ftruncate(")):
            writes.append(call)
        elif call.startswith("write(") and int(re.match(r"write\((\d+)", call).group(1)) in archives:
            writes.append(call)
    return writes


class ListingArchives(TempDirTest):
    def make_comment_archives(self):
        for name, (comment, _) in COMMENTS.items():
            self.make_python_archive(name, {"a.txt": b"hello"}, comment)


class Listing(ListingArchives):
    def test_comments_as_they_are_on_a_pipe(self):
        self.make_comment_archives()
        result = subprocess.run(["bash", "-c", '"$0" --list "*.zip" | cat', VESKER], cwd=self.dir,
                                capture_output=True, timeout=20)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, expected_listing(self.dir, sorted(COMMENTS)))
        self.assertEqual(result.stderr, b"")

    def test_names_patterns_and_extensions_as_a_batch_run_takes_them(self):
        self.make_comment_archives()
        os.rename(self.path("lf.zip"), self.path("LF.ZIP"))
        code, out, err = run_with_stderr(["-l", "utf8", "lf.zip", "B*.ZIP", "e?pty.zip"], self.dir)
        self.assertEqual((code, err), (0, b""))
        # Names are shown as the files opened are spelt, matches as they are.
        self.assertEqual(out, expected_listing(self.dir, ["utf8.zip", "lf.zip", "box.zip", "empty.zip"],
                                               shown={"lf.zip": "LF.ZIP"}))

    def test_literal_names_and_names_that_are_also_patterns(self):
        # A listing only reads, so a name that is a file and a pattern too is
        # not refused as a batch run refuses it: it is taken as the pattern,
        # which matches the file of that name among the others.
        comments = {"v1.zip": b"one", "v2.zip": b"two", "v?.zip": b"question mark",
                    "a*b.zip": b"star", "axb.zip": b"x"}
        for name, comment in comments.items():
            self.make_python_archive(name, {"a.txt": b"hello"}, comment)
        cases = [
            (["--literal", "a*b.zip"], ["a*b.zip"]),
            (["--literal", "v?.zip"], ["v?.zip"]),
            (["a*b.zip"], ["a*b.zip", "axb.zip"]),
            (["v?.zip"], ["v1.zip", "v2.zip", "v?.zip"]),
        ]
        for args, listed in cases:
            with self.subTest(args=args):
                code, out, err = run_with_stderr(["--list", *args], self.dir)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out, b"".join(b"%s\n  %s\n" % (self.path(name).encode(), comments[name])
                                               for name in listed))
        # Nor is a literal name given the default extension.
        code, out, err = run_with_stderr(["--list", "--literal", "a*"], self.dir)
        self.assertEqual((code, out), (2, b""))
        self.assertEqual(err, b"vesker: %s: No such file or directory\n" % self.path("a*").encode())

    def test_exit_codes_and_reasons_as_in_batch_mode(self):
        self.make_comment_archives()
        self.write("text.zip", b"not an archive")
        os.symlink("ascii.zip", self.path("link.zip"))
        code, out, err = run_with_stderr(["-l", "*.zip"], self.dir)
        self.assertEqual(code, 3)
        self.assertEqual(out, expected_listing(self.dir, sorted(COMMENTS)))
        self.assertEqual(err, b"vesker: %s: symbolic link, not followed\n"
                              b"vesker: %s: no end record found\n" %
                         (self.path("link.zip").encode(), self.path("text.zip").encode()))
        code, out, err = run_with_stderr(["-l", "ascii.zip", "*.rar"], self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(out, expected_listing(self.dir, ["ascii.zip"]))
        self.assertEqual(err, b"vesker: %s: no match\n" % self.path("*.rar").encode())
        # A failed open ends the listing, unless it is to go on.
        os.mkdir(self.path("dir.zip"))
        code, out, err = run_with_stderr(["-l", "ascii.zip", "dir.zip", "box.zip"], self.dir)
        self.assertEqual(code, 2)
        self.assertEqual(out, expected_listing(self.dir, ["ascii.zip"]))
        self.assertEqual(err, b"vesker: %s: Is a directory\n" % self.path("dir.zip").encode())
        code, out, err = run_with_stderr(["-l", "-k", "ascii.zip", "dir.zip", "box.zip"], self.dir)
        self.assertEqual(code, 2)
        self.assertEqual(out, expected_listing(self.dir, ["ascii.zip", "box.zip"]))

    def test_nothing_written_not_even_the_access_time(self):
        self.make_comment_archives()
        data = {name: self.read(name) for name in COMMENTS}
        for name in COMMENTS:
            os.chmod(self.path(name), 0o444)
            # Older than the contents: a read changes it even under relatime.
            stamp = os.stat(self.path(name))
            os.utime(self.path(name), ns=(stamp.st_mtime_ns - 10 ** 12, stamp.st_mtime_ns))
        before = {name: (data[name], os.stat(self.path(name))) for name in COMMENTS}
        code, out, _ = run_with_stderr(["-l", "*.zip"], self.dir)
        self.assertEqual(code, 0)
        for name, (data, stamp) in before.items():
            after = os.stat(self.path(name))
            self.assertEqual((after.st_size, after.st_mtime_ns, after.st_ctime_ns, after.st_atime_ns),
                             (stamp.st_size, stamp.st_mtime_ns, stamp.st_ctime_ns, stamp.st_atime_ns), name)
        for name, (data, stamp) in before.items():
            self.assertEqual(self.read(name), data)
        # Reading it otherwise changed the access time, so that the check
        # above could have failed.
        if os.stat(self.path("ascii.zip")).st_atime_ns == before["ascii.zip"][1].st_atime_ns:
            self.skipTest("this file system keeps access times on reads")

    @unittest.skipUnless(have("strace"), "strace is not installed: the listing's system calls are not seen")
    def test_read_only_archive_is_only_read(self):
        # Root could write the archive all the same: no call may try.
        self.make_comment_archives()
        os.chmod(self.path("box.zip"), 0o444)
        result, calls = run_traced(["-l", "box.zip", "u*.zip"], self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, expected_listing(self.dir, ["box.zip", "utf8.zip"]))
        # The named archive, a regular file itself, is opened at once without
        # following a link, as the match is.
        opens = archive_opens(calls)
        self.assertEqual(len(opens), 2, opens)
        for call in opens:
            self.assertIn("O_RDONLY", call)
            self.assertNotRegex(call, "O_RDWR|O_WRONLY|O_CREAT|O_TRUNC")
        self.assertEqual(["O_NOFOLLOW" in call for call in opens], [True, True])
        self.assertEqual(["O_NOATIME" in call for call in opens], [True, True])
        self.assertEqual(writes_to_archives(calls), [])

    @unittest.skipUnless(have("setpriv") and os.geteuid() == 0, "needs root and setpriv to list as nobody")
    def test_another_users_read_only_archive(self):
        # Nobody may read the archive but not write it, nor keep its access
        # time (O_NOATIME is the owner's).
        self.make_comment_archives()
        os.chmod(self.dir, 0o755)
        os.chmod(self.path("utf8.zip"), 0o444)
        result = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 VESKER, "-l", self.path("utf8.zip"), self.path("ascii.zip")],
                                capture_output=True, timeout=20)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, expected_listing(self.dir, ["utf8.zip", "ascii.zip"]))

    def test_waits_while_another_run_holds_the_lock(self):
        self.make_comment_archives()
        # An update holds an exclusive lock: the listing waits for it.
        holder = os.open(self.path("box.zip"), os.O_RDWR)
        fcntl.flock(holder, fcntl.LOCK_EX)
        listing = subprocess.Popen([VESKER, "-l", "ascii.zip", "box.zip"], cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            said = read_until(listing.stderr, b"\n")
            self.addCleanup(listing.stderr.close)
            self.assertEqual(said, b"vesker: waiting for another run to finish with %s\n" %
                             self.path("box.zip").encode())
            time.sleep(0.2)
            self.assertIsNone(listing.poll())
        finally:
            os.close(holder)
        out, err = listing.communicate(timeout=20)
        self.assertEqual((listing.returncode, err), (0, b""))
        self.assertEqual(out, expected_listing(self.dir, ["ascii.zip", "box.zip"]))
        # Another listing shares its lock; an update waits for it.
        reader = os.open(self.path("box.zip"), os.O_RDONLY)
        fcntl.flock(reader, fcntl.LOCK_SH)
        try:
            code, out, err = run_with_stderr(["-l", "box.zip"], self.dir, timeout=10)
            self.assertEqual((code, err), (0, b""))
            self.write("note.txt", b"new\n")
            update = subprocess.Popen([VESKER, "box.zip", "note.txt"], cwd=self.dir,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.addCleanup(update.stderr.close)
            self.assertIn(b"waiting for another run", read_until(update.stderr, b"\n"))
            self.assertIsNone(update.poll())
        finally:
            os.close(reader)
        self.assertEqual(update.wait(timeout=20), 0)

    def test_the_encoding_chosen_decides(self):
        self.make_python_archive("art.zip", {"a": b"a"}, MENU_ART)
        self.make_python_archive("c1.zip", {"a": b"a"}, "x\u0085y".encode())
        self.make_python_archive("de.zip", {"a": b"a"}, "Grüße".encode())
        cases = [
            ([], ["  ĳ menu ͻ", "  x┬ày", "  Grüße"]),
            (["--encoding=cp437"], ["  ─│ menu ═╗", "  x┬ày", "  Gr├╝├ƒe"]),
            (["--encoding=utf-8"], ["  ĳ menu ͻ", "  x\ufffdy", "  Grüße"]),
        ]
        for options, shown in cases:
            with self.subTest(options=options):
                code, out, err = run_with_stderr(["-l", *options, "art.zip", "c1.zip", "de.zip"], self.dir)
                self.assertEqual((code, err), (0, b""))
                self.assertEqual(out.decode().split("\n")[1::2], shown)


class Json(ListingArchives):
    def objects(self, args, expected_code=0):
        """The JSON lines of the run, as Python's json reads them; jq, where
        installed, must read each line to the same value."""
        code, out, err = run_with_stderr(args, self.dir)
        self.assertEqual(code, expected_code, err)
        self.assertTrue(out.endswith(b"\n"))
        objects = [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]
        if have("jq"):
            jq = subprocess.run(["jq", "-c", "."], input=out, capture_output=True, timeout=20)
            self.assertEqual(jq.returncode, 0, jq.stderr)
            self.assertEqual([json.loads(line) for line in jq.stdout.decode("utf-8").split("\n")[:-1]], objects)
        return objects, err

    def test_listing_objects(self):
        self.make_comment_archives()
        every_byte = bytes(range(256))
        self.make_python_archive("bytes.zip", {"a": b"a"}, every_byte)
        self.make_python_archive("two words.zip", {"a": b"a"}, b"blank")
        self.make_python_archive("line\nend.zip", {"a": b"a"}, b"line end")
        self.make_python_archive("apk.zip", {"a": b"a"})
        self.write("apk.zip", with_apk_signing_block(self.read("apk.zip")))
        self.make_python_archive("whole.zip", {"a": b"a"}, whole_file_signature_comment(b"x"))
        bad = os.fsencode(self.dir) + b"/bad\xff\xfe.zip"
        with open(bad, "wb") as f:
            f.write(self.read("ascii.zip"))
        self.write("text.zip", b"no archive")
        objects, err = self.objects(["--list", "--json", "*.zip"], 3)
        self.assertEqual(err, b"vesker: %s: no end record found\n" % self.path("text.zip").encode())
        by_name = {item["archive"]: item for item in objects}
        self.assertEqual([item["archive"] for item in objects],
                         sorted(by_name, key=lambda name: name.encode("utf-8", "surrogateescape")
                                if "\ufffd" not in name else bad))
        self.assertEqual(by_name[self.path("bytes.zip")],
                         {"archive": self.path("bytes.zip"), "comment": glyphs_of(every_byte),
                          "encoding": "cp437", "bytes": 256})
        self.assertEqual(by_name[self.path("two words.zip")]["comment"], "blank")
        self.assertEqual(by_name[self.path("line\nend.zip")]["comment"], "line end")
        self.assertEqual(by_name[self.path("apk.zip")]["signed"], "apk")
        self.assertEqual(by_name[self.path("whole.zip")]["signed"], "whole-file")
        self.assertNotIn("signed", by_name[self.path("ascii.zip")])
        self.assertNotIn("archive_bytes", by_name[self.path("ascii.zip")])
        shown_bad = bad.decode("utf-8", "replace")
        self.assertEqual(by_name[shown_bad]["archive_bytes"], list(bad))
        self.assertEqual(by_name[shown_bad]["comment"], "plain ASCII text")
        self.assertEqual(by_name[self.path("text.zip")], {"archive": self.path("text.zip"),
                                                          "error": "no end record found"})
        for name, (comment, _) in COMMENTS.items():
            item = by_name[self.path(name)]
            self.assertEqual(item["bytes"], len(comment))
            self.assertEqual(item["comment"], glyphs_of(comment) if name == "box.zip" else comment.decode())
            self.assertEqual(item["encoding"], "cp437" if name == "box.zip" else "utf-8")

    def test_encoding_and_errors(self):
        self.make_python_archive("art.zip", {"a": b"a"}, MENU_ART)
        objects, _ = self.objects(["-l", "--json", "--encoding=cp437", "art.zip"])
        self.assertEqual(objects, [{"archive": self.path("art.zip"), "comment": "─│ menu ═╗",
                                    "encoding": "cp437", "bytes": len(MENU_ART)}])
        objects, _ = self.objects(["-l", "--json", "art.zip"])
        self.assertEqual((objects[0]["comment"], objects[0]["encoding"]), ("ĳ menu ͻ", "utf-8"))
        objects, err = self.objects(["-l", "--json", "missing", "art.zip"], 2)
        self.assertEqual(objects, [{"archive": self.path("missing.ZIP"), "error": "No such file or directory"}])
        self.assertEqual(err, b"vesker: %s: No such file or directory\n" % self.path("missing.ZIP").encode())
        # Several spellings and none exact: not opened, an object all the same.
        for name in ("X.ZIP", "x.Zip"):
            self.make_python_archive(name, {"a": b"a"})
        objects, err = self.objects(["-l", "-k", "--json", "x.zip", "art.zip"], 2)
        ambiguous = "ambiguous letter case: X.ZIP, x.Zip"
        self.assertEqual(objects[0], {"archive": self.path("x.zip"), "error": ambiguous})
        self.assertEqual(objects[1]["archive"], self.path("art.zip"))
        self.assertEqual(err, b"vesker: %s: %s\n" % (self.path("x.zip").encode(), ambiguous.encode()))

    def test_data_that_cannot_be_written_is_a_failed_run(self):
        # /dev/full refuses every write: the listing, the JSON lines and a
        # dry run's objects are lost, which a script must be told; a batch
        # run's messages are lost too, but its stamps are made.
        self.make_comment_archives()
        # A file-size limit takes the listing's first bytes: what is there is
        # its start, and the run says it is not the whole.
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)  # as a shell leaves it
            resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

        with open(self.path("listing.txt"), "wb") as listing:
            result = subprocess.run([VESKER, "--list", "*.zip"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=listing, stderr=subprocess.PIPE, timeout=20, preexec_fn=limit)
        self.assertEqual((result.returncode, result.stderr), (2, b"vesker: standard output: File too large\n"))
        self.assertEqual(self.read("listing.txt"), expected_listing(self.dir, sorted(COMMENTS))[:100])
        self.write("header.txt", b"new text\n")
        lost = b"vesker: standard output: No space left on device\n"
        for args, code in ((["--list", "*.zip"], 2), (["--list", "--json", "*.zip"], 2),
                           (["--dry-run", "--json", "*.zip", "header.txt"], 2),
                           (["--dry-run", "*.zip", "header.txt"], 0), (["*.zip", "header.txt"], 0)):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = subprocess.run([VESKER, *args], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=full,
                                        stderr=subprocess.PIPE, timeout=20)
                self.assertEqual((result.returncode, result.stderr), (code, lost))
        self.assertTrue(self.read("ascii.zip").endswith(TAG + b"new text\r\n"))
        # Lost data outweighs a later pattern without a match.
        with open("/dev/full", "wb") as full:
            result = subprocess.run([VESKER, "--list", "*.zip", "none*.zip"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=full, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual((result.returncode, result.stderr),
                         (2, b"vesker: %s: no match\n" % self.path("none*.zip").encode() + lost))

    def test_a_break_leaves_whole_lines(self):
        # Long comments make long JSON lines and listing lines; a break ends
        # the data after a whole line, wherever it came.
        self.write("long.txt", bytes(range(32, 127)) * 689)  # 65,455 bytes of one line
        first = self.make_python_archive("a000.zip", {"a.txt": b"hello"}, b"")
        for i in range(1, 60):
            self.write("a%03d.zip" % i, first)
        self.assertEqual(run_with_stderr(["-q", "--exact", "*.zip", "long.txt"], self.dir)[0], 0)
        for args in (["--list"], ["--list", "--json"]):
            for delay in (0.02, 0.05, 0.1, 0.2):
                with self.subTest(args=args, delay=delay), open(self.path("out.txt"), "wb") as out:
                    child = subprocess.Popen([VESKER, *args, "*.zip"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                             stdout=out, stderr=subprocess.PIPE)
                    time.sleep(delay)
                    child.send_signal(signal.SIGTERM)
                    _, err = child.communicate(timeout=10)
                    data = self.read("out.txt")
                    self.assertTrue(data == b"" or data.endswith(b"\n"), data[-80:])
                    self.assertIn((child.returncode, err), ((255, b"vesker: terminated\n"), (0, b"")))

    def make_archives_of_uneven_lines(self, count):
        """Archives whose listing lines vary in length, so that no buffer's
        end falls on a line's end by chance."""
        first = self.make_python_archive("a0000.zip", {"a.txt": b"hello"}, b"")
        for i in range(1, count):
            comment = b"release %d " % i + b"x" * (i * 37 % 400)
            self.write("a%04d.zip" % i, first[:-2] + struct.pack("<H", len(comment)) + comment)

    @unittest.skipUnless(have("strace"), "strace is not installed: the writes are not seen")
    def test_every_write_holds_whole_lines(self):
        # Parallel runs share stdout: a write that ends inside a line mixes
        # with theirs. On a pipe a write stays whole up to PIPE_BUF bytes.
        self.make_archives_of_uneven_lines(400)
        log = self.path("writes.log")
        for args in (["--list"], ["--list", "--json"]):
            for on_pipe in (True, False):
                with self.subTest(args=args, on_pipe=on_pipe), open(self.path("out.txt"), "w+b") as file:
                    result = subprocess.run(["strace", "-o", log, "-e", "trace=write", VESKER, *args, "a*.zip"],
                                            cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=on_pipe,
                                            stdout=None if on_pipe else file, timeout=30,
                                            env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                    self.assertEqual(result.returncode, 0)
                    out = result.stdout if on_pipe else self.read("out.txt")
                    with open(log) as f:
                        sizes = [int(size) for size in re.findall(r"^write\(1, .*\) = (\d+)$", f.read(), re.M)]
                    self.assertEqual(sum(sizes), len(out))
                    self.assertGreater(len(out), 65536)
                    start = 0
                    for size in sizes:
                        self.assertEqual(out[start + size - 1:start + size], b"\n", (start, size))
                        start += size
                    if on_pipe:
                        self.assertLessEqual(max(sizes), 4096)
                    else:
                        self.assertGreater(max(sizes), 16384)  # lines gathered, not a write a line

    def test_parallel_runs_into_one_pipe_leave_whole_objects(self):
        self.make_archives_of_uneven_lines(1600)
        shell = ("printf '%s\\0' a*.zip | xargs -0 -n 400 -P 4 \"$VESKER\" --list --json --literal"
                 " | cat > out.jsonl")
        subprocess.run(["bash", "-c", shell], cwd=self.dir, check=True, timeout=60,
                       env=dict(os.environ, VESKER=VESKER))
        lines = self.read("out.jsonl").decode("utf-8").split("\n")
        self.assertEqual(lines[-1], "")
        archives = sorted(json.loads(line)["archive"] for line in lines[:-1])
        self.assertEqual(archives, sorted(self.path("a%04d.zip" % i) for i in range(1600)))

    def test_an_empty_list_of_archives_writes_no_usage_on_stdout(self):
        for args, reason in ((["--list"], b"--list needs archives"),
                             (["--list", "--json"], b"--list needs archives"),
                             (["--dry-run", "--json"], b"--dry-run needs archives and a header file"),
                             (["--json"], b"--json goes with --list or --dry-run")):
            with self.subTest(args=args):
                code, out, err = run_with_stderr(args, self.dir)
                self.assertEqual((code, out), (1, b""))
                self.assertEqual(err, b"vesker: " + reason + b"\nTry 'vesker --help' for more information.\n")


# The guess end to end, over archives whose comments are real text: the
# listing shows each in the encoding the guess takes. Every UTF-8 row must
# stay UTF-8; the DOS art rows that are valid UTF-8 by chance are code page
# 437 only where a sign tells (a C1 control, or a combining mark at a line's
# start or behind a blank); the art rows that are not UTF-8 always are.
GUESS_TABLE = [
    # stored bytes, the encoding the listing must take
    ("Grüße aus Köln – schöne Äpfel für 5 €".encode(), "utf-8"),
    ("Zażółć gęślą jaźń; Příliš žluťoučký kůň".encode(), "utf-8"),
    ("Καλημέρα κόσμε · Съешь же ещё этих булок".encode(), "utf-8"),
    ("中文注释 いろはにほへと 다람쥐".encode(), "utf-8"),
    ("Release 2.0 🎉🚀 ✔ ❤️ 👍🏽 👨‍👩‍👧‍👦".encode(), "utf-8"),
    ("e\u0301cole, cafe\u0301, nai\u0308ve, Tie\u0302\u0301ng Vie\u0323\u0302t".encode(), "utf-8"),
    ("╔══════╗ ║ ok ║ ╚══════╝ ▀░▀░ █▓▒░".encode(), "utf-8"),
    (TAG + "Zeile eins\r\nZeile zwei: Übung\r\n".encode(), "utf-8"),
    (b"\xdf\xb0\xdf\xb0\xdf\xb0\xdf\xb0", "cp437"),  # ▀░▀░▀░▀░: marks at a line's start
    (b"\xdc\xb0\xdc\xb0 DOWNLOADS \xdc\xb0\xdc\xb0", "cp437"),  # ▄░▄░: marks behind a blank
    (b"\xc4\xb3 menu \xcd\xbb", "utf-8"),  # ─│ menu ═╗: no sign; --encoding=cp437 tells
    (b"\xc9\xcd\xcd\xcd\xbb\r\n\xba BBS \xba\r\n\xc8\xcd\xcd\xcd\xbc", "cp437"),  # not UTF-8
    (b"Gr\x81\xe1e aus K\x94ln", "cp437"),  # Grüße aus Köln, not UTF-8
]


class TheGuessOverRealText(ListingArchives):
    def test_no_utf8_text_turns_into_code_page_437(self):
        names = []
        for i, (comment, _) in enumerate(GUESS_TABLE):
            names.append("g%02d.zip" % i)
            self.make_python_archive(names[-1], {"a.txt": b"hello"}, comment)
        code, out, err = run_with_stderr(["--list", "--json", *names], self.dir)
        self.assertEqual((code, err), (0, b""))
        taken = [json.loads(line)["encoding"] for line in out.decode().split("\n")[:-1]]
        for (comment, encoding), guessed in zip(GUESS_TABLE, taken):
            self.assertEqual(guessed, encoding, comment)
        # The user's word over the guess, for every row.
        for choice in ("cp437", "utf-8"):
            code, out, _ = run_with_stderr(["--list", "--json", "--encoding=" + choice, *names], self.dir)
            self.assertEqual(code, 0)
            self.assertEqual({json.loads(line)["encoding"] for line in out.decode().split("\n")[:-1]}, {choice})


@unittest.skipUnless(have("tmux"), "tmux is not installed: the listing is not seen on a terminal")
class OnATerminal(TerminalSession):
    def shown_lines(self):
        """The lines between the shell's earlier line and its prompt."""
        self.wait_for_text(PROMPT.strip())
        lines = [line.rstrip() for line in self.screen(joined=True)]
        start = lines.index(EARLIER) + 1
        end = next(i for i, line in enumerate(lines) if line.startswith(PROMPT.strip()))
        return lines[start:end]

    def test_listing_on_a_terminal(self):
        for name, (comment, _) in COMMENTS.items():
            self.make_python_archive(name, {"a.txt": b"hello"}, comment)
        self.start(["--list", "*.zip"], height=40, redirect="2> err.txt")
        expected = expected_listing(self.dir, sorted(COMMENTS)).decode().split("\n")[:-1]
        self.assertEqual(self.shown_lines(), [line.rstrip() for line in expected])
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("err.txt"), b"")

    def test_names_are_shown_safely(self):
        # On a terminal a name's controls show as '?'; on a file as they are.
        self.make_python_archive("a\x1b[31m.zip", {"a.txt": b"hello"}, b"text")
        self.start(["--list", "a*.zip"], redirect="2> err.txt")
        self.assertEqual(self.shown_lines(), [self.path("a?[31m.zip"), "  text"])
        self.assertEqual(self.exit_code(), 0)
        result = subprocess.run([VESKER, "--list", "a*.zip"], cwd=self.dir, capture_output=True, timeout=20)
        self.assertEqual(result.stdout, b"%s\n  text\n" % self.path("a\x1b[31m.zip").encode())


@unittest.skipUnless(have("tmux"), "tmux is not installed: the editor is not tested in a terminal")
class EditorEncoding(TerminalSession):
    def edit_art(self, options, text=MENU_ART):
        """The editor's first text row for a comment of the text."""
        self.make_python_archive("a.zip", {"a.txt": b"hello"}, TAG + text + b"\r\n")
        self.start([*options, "a.zip"])
        self.wait_for_text("F2 = save", row=12)
        shown = self.screen()[1].rstrip()
        self.keys("Escape")
        self.wait_for_text("Are you sure (Y/N)?", row=25)
        self.keys("y")
        self.assertEqual(self.exit_code(), 0)
        self.restart_terminal()  # for the next start
        for name in ("exit.code", "mode.after", "vesker.pid"):
            os.remove(self.path(name))
        return shown

    def test_the_guess_takes_art_without_a_sign_for_utf8(self):
        self.assertEqual(self.edit_art([]), "ĳ menu ͻ")

    def test_code_page_437_chosen(self):
        self.assertEqual(self.edit_art(["--encoding=cp437"]), "─│ menu ═╗")

    def test_utf8_chosen_for_code_page_437_text(self):
        german = b"Gr\x81\xe1e"  # Grüße in code page 437, not UTF-8
        self.assertEqual(self.edit_art([], german), "Grüße")
        self.assertEqual(self.edit_art(["--encoding=utf-8"], german), "Gr\ufffd\ufffde")

    def test_a_listing_waits_for_the_editor(self):
        # The editor holds the archive's lock while it is open.
        self.make_python_archive("a.zip", {"a.txt": b"hello"}, TAG + b"being edited\r\n")
        self.start(["a.zip"])
        self.wait_for_text("F2 = save", row=12)
        listing = subprocess.Popen([VESKER, "-l", "a.zip"], cwd=self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.addCleanup(listing.stderr.close)
        self.assertIn(b"waiting for another run to finish with", read_until(listing.stderr, b"\n"))
        self.assertIsNone(listing.poll())
        self.keys("Escape")
        self.wait_for_text("Are you sure (Y/N)?", row=25)
        self.keys("y")
        out, _ = listing.communicate(timeout=20)
        self.assertEqual(listing.returncode, 0)
        self.assertEqual(out, b"%s\n  %s\n  being edited\n" % (self.path("a.zip").encode(), TAG[:-2]))


if __name__ == "__main__":
    unittest.main()
