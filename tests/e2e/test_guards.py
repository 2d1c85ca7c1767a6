"""What Vesker refuses or leaves alone so that no reader, signature or byte
is lost: a header holding a ZIP record signature, signed archives, bytes
after the comment, two end records, a name that is also a pattern, symbolic
links among a pattern's matches, and archives swapped for links during a run."""

import fcntl
import io
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

from test_editor import SOCKET, TerminalSession, tmux
from vesker_run import TAG, VESKER, TempDirTest, have, read_until, readers_that_open, run_with_stderr

NOTE = b"Stamped by the guards\r\n"
COMMENT = TAG + NOTE

SIGNATURE_LINE = b"The text holds the signature of a ZIP record, which readers would take for the end of the archive.\n"
RECORD_SIGNATURES = (b"PK\x05\x06", b"PK\x06\x06", b"PK\x06\x07")


def end_record_offset(data):
    return data.rindex(b"PK\x05\x06")


def comment_start(data):
    return end_record_offset(data) + 22


def set_comment(data, comment, length=None):
    """The archive with `comment` behind its end record, the length field
    stating `length` (the comment's own by default), nothing behind it."""
    end = end_record_offset(data)
    stated = len(comment) if length is None else length
    return data[:end + 20] + stated.to_bytes(2, "little") + comment


def stored_comment(data):
    end = end_record_offset(data)
    length = int.from_bytes(data[end + 20:end + 22], "little")
    return data[end + 22:end + 22 + length]


def written(note):
    """The comment Vesker writes for a header of CR LF lines."""
    lines = note.split(b"\r\n")[:-1]
    return TAG + b"".join(line.rstrip(b" ") + b"\r\n" for line in lines)


class GuardTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.write("note.txt", NOTE)

    def run_vesker(self, *args, timeout=60):
        return run_with_stderr(list(args), self.dir, timeout=timeout)

    def scan_line(self, name, verdict):
        return b"Scanning " + self.path(name).encode() + b",  " + verdict + b"\n"

    def reason(self, name, text):
        return b"vesker: " + self.path(name).encode() + b": " + text + b"\n"

    def archive(self, name, members=None, comment=b"old comment"):
        return self.make_python_archive(name, members or {"a.txt": b"alpha\n", "b.bin": bytes(range(256))},
                                        comment, compression=zipfile.ZIP_STORED)

    def assert_left_alone(self, name, before, verdict, reason, *extra_args):
        code, out, err = self.run_vesker(*extra_args, name, "note.txt")
        self.assertEqual(code, 3, out + err)
        self.assertIn(self.scan_line(name, verdict), out)
        self.assertEqual(err, self.reason(name, reason))
        self.assertEqual(self.read(name), before)

    def assert_stamped(self, name, expected, *extra_args):
        """Stamped to `expected`; every reader that opened the archive
        before opens it still."""
        opened = readers_that_open(self.path(name))
        code, out, err = self.run_vesker(*extra_args, name, "note.txt")
        self.assertEqual(code, 0, out + err)
        self.assertIn(self.scan_line(name, b"Updating  "), out)
        self.assertEqual(err, b"")
        self.assertEqual(self.read(name), expected)
        self.assert_readers_still_open(name, opened)

    def assert_readers_still_open(self, name, opened):
        self.assertEqual(opened - readers_that_open(self.path(name)), set(), "readers that no longer open " + name)


class RecordSignatureInHeader(GuardTest):
    """A comment that holds an end record's, a ZIP64 end record's or a ZIP64
    locator's signature is found by readers before the real end record."""

    def headers(self):
        cp437 = b"Caf\x82 cr\x8ame \x15 "  # code page 437: accents and the section sign
        utf8 = "Caf\u00e9 cr\u00e8me \u00a7 ".encode()
        for signature in RECORD_SIGNATURES:
            for text_name, text in (("cp437", cp437), ("utf8", utf8)):
                for more in (b"", b"\x01" * 18):
                    marked = signature + more
                    label = "%r %s%s" % (signature, text_name, " +18" if more else "")
                    yield (label + " start", text + b"\r\n" + marked + b" notes\r\n")
                    yield (label + " middle", text + marked + b" notes\r\n")
                    yield (label + " end", b"first\r\n" + text + marked + b"\r\n")

    def assert_refused_before_any_archive(self, archives, *options):
        """bad.txt holds a record signature: the run ends once it is read,
        before any of the archives is opened."""
        code, out, err = self.run_vesker(*options, *archives, "bad.txt")
        self.assertEqual(code, 2, out + err)
        self.assertIn(b"Reading header file " + self.path("bad.txt").encode() + b"\n" + SIGNATURE_LINE, out)
        self.assertNotIn(b"Scanning", out)
        self.assertEqual(err, self.reason("bad.txt", b"holds a ZIP record signature"))
        for name, before in archives.items():
            self.assertEqual(self.read(name), before)

    def test_refused_before_any_archive_is_opened(self):
        archives = {name: self.archive(name) for name in ("one.zip", "two.zip")}
        for what, header in self.headers():
            with self.subTest(what):
                self.write("bad.txt", header)
                self.assert_refused_before_any_archive(archives)

    def test_a_header_that_starts_with_a_signature_is_not_text(self):
        before = self.archive("one.zip")
        for signature in (b"PK\x05\x06", b"PK\x06\x06"):
            with self.subTest(signature=signature):
                self.write("bad.txt", signature + b" at the very start\r\n")
                code, out, err = self.run_vesker("one.zip", "bad.txt")
                self.assertEqual(code, 2, out)
                self.assertIn(b"The header file is a ZIP archive, not a text file.\n", out)
                self.assertEqual(err, self.reason("bad.txt", b"not a text file"))
                self.assertEqual(self.read("one.zip"), before)

    def test_near_misses_are_stamped(self):
        near_misses = [
            # what, header, the comment's text
            ("the signature cut by a line end", b"PK\x05\r\n\x06 on the next line\r\n", None),
            ("a signature that is none", b"notes PK\x05\x07 here\r\n", None),
            ("lower case", b"notes pk\x05\x06 here\r\n", None),
            ("past the 80 columns that are kept", b"x" * 78 + b"PK\x05\x06\r\n", b"x" * 78 + b"PK\r\n"),
            ("a central header's signature", b"notes PK\x01\x02 here\r\n", None),
        ]
        for what, header, kept in near_misses:
            with self.subTest(what):
                before = self.archive("one.zip")
                opened = readers_that_open(self.path("one.zip"))
                self.write("note.txt", header)
                expected = header if kept is None else kept
                code, out, err = self.run_vesker("one.zip", "note.txt")
                self.assertEqual(code, 0, out + err)
                self.assertEqual(self.read("one.zip"), set_comment(before, TAG + expected))
                self.assert_readers_still_open("one.zip", opened)

    def test_an_exact_header_is_refused_for_a_signature_as_any(self):
        # The header's bytes are the comment: no column cut takes the last
        # signature away, and no line end stands anywhere.
        archives = {name: self.archive(name) for name in ("one.zip", "two.zip")}
        headers = [b"PK\x06\x07 first"]  # the other two at the start are archives, not text
        headers += [b"a \x00 NUL, then " + signature for signature in RECORD_SIGNATURES]
        headers += [b"x" * 78 + b"PK\x05\x06", b"line\r\nPK\x06\x07 line"]
        for header in headers:
            with self.subTest(header=header):
                self.write("bad.txt", header)
                self.assert_refused_before_any_archive(archives, "--exact")


def sparse_archive(path, directory_offset):
    """An archive of one stored member of zeros, made so that its central
    directory starts at `directory_offset`: the zeros are a hole in the
    file, which takes no room on the disk."""
    name = b"zeros.bin"
    size = directory_offset - 30 - len(name)
    crc = 0
    chunk = bytes(1 << 20)
    for start in range(0, size, len(chunk)):
        crc = zlib.crc32(chunk[:min(len(chunk), size - start)], crc)
    local = struct.pack("<4s5H3L2H", b"PK\x03\x04", 20, 0, 0, 0, 0, crc, size, size, len(name), 0) + name
    central = struct.pack("<4s6H3L5H2L", b"PK\x01\x02", 20, 20, 0, 0, 0, 0, crc, size, size, len(name),
                          0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<4s4H2LH", b"PK\x05\x06", 0, 0, 1, 1, len(central), directory_offset, 0)
    with open(path, "wb") as f:
        f.write(local)
        f.seek(directory_offset)
        f.write(central + end)


class RecordSignatureBesideTheComment(GuardTest):
    """The new length field, with the end record's bytes before it or the
    comment's first bytes after it, or the comment's last bytes with those
    that stay behind it, can spell a record signature that no part holds
    alone: readers searching from the end find it first. Such an archive is
    left alone, with --force too."""

    def assert_left_alone_with_readers(self, name, *options, header="note.txt", forced_too=True):
        before = self.read(name)
        opened = readers_that_open(self.path(name))
        self.assertIn("zipfile", opened)
        for extra in ((), ("--force",)) if forced_too else ((),):
            code, out, err = self.run_vesker(*options, *extra, name, header)
            self.assertEqual(code, 3, out + err)
            self.assertIn(self.scan_line(name, b"Record signature beside the comment: left alone."), out)
            self.assertEqual(err, self.reason(name, b"its new length and the bytes beside the comment would "
                                                   b"make a ZIP record signature"))
            self.assertEqual(self.read(name), before)
        self.assert_readers_still_open(name, opened)

    def test_the_directory_offset_and_the_length_field(self):
        # The directory's offset ends in the bytes "PK\5" (0x054B50xx), and
        # an ordinary header makes a comment of 0x106 bytes: "PK\5\6".
        sparse_archive(self.path("big.zip"), 0x054B5000 + 0x42)
        lines = b"x" * 73 + b"\r\n" + b"x" * 74 + b"\r\n"
        last = 0x106 - len(TAG) - len(lines) - 2
        self.write("note.txt", lines + b"y" * last + b"\r\n")
        self.assert_left_alone_with_readers("big.zip")
        # One byte longer spells nothing: stamped, and every reader opens it.
        longer = lines + b"y" * (last + 1) + b"\r\n"
        self.write("note.txt", longer)
        self.assert_stamped("big.zip", set_comment(self.read("big.zip"), TAG + longer))

    def test_the_length_field_and_the_comment(self):
        # 0x4B50 bytes of --exact header that start with 5, 6.
        self.archive("one.zip")
        self.write("exact.txt", b"\x05\x06" + b"e" * (0x4B50 - 2))
        self.assert_left_alone_with_readers("one.zip", "--exact", header="exact.txt")

    def test_the_comment_and_the_bytes_that_stay_after_it(self):
        # A comment of the stored length is written in place, before bytes
        # that start with 5, 6; the new one ends in "PK".
        data = self.archive("tail.zip", comment=b"old comment")
        self.write("tail.zip", data + b"\x05\x06 appended")
        self.write("exact.txt", b"new commePK")
        self.assert_left_alone_with_readers("tail.zip", "--exact", header="exact.txt", forced_too=False)
        # --force cuts what follows the comment: nothing is left to spell it.
        opened = readers_that_open(self.path("tail.zip"))
        code, out, err = self.run_vesker("--exact", "--force", "tail.zip", "exact.txt")
        self.assertEqual((code, err), (0, b""), out)
        self.assertEqual(self.read("tail.zip"), set_comment(data, b"new commePK"))
        self.assert_readers_still_open("tail.zip", opened)


def apk_tools():
    return have("apksigner") and have("keytool")


@unittest.skipUnless(apk_tools(), "apksigner or keytool missing (apt-get install apksigner)")
class SignedApk(GuardTest):
    """APK Signature Scheme v2 and v3 sign the whole file, the end record
    and its comment included."""

    PASSWORD = "guards-secret"

    def setUp(self):
        super().setUp()
        self.keystore = self.path("keys.jks")
        subprocess.run(["keytool", "-genkeypair", "-keystore", self.keystore, "-storepass", self.PASSWORD,
                        "-keypass", self.PASSWORD, "-alias", "guards", "-keyalg", "RSA", "-keysize", "2048",
                        "-validity", "365", "-dname", "CN=Guards"], check=True, capture_output=True)
        # apksigner takes the minimum platform version from the command line
        # in place of a compiled manifest.
        with zipfile.ZipFile(self.path("unsigned.apk"), "w") as z:
            z.writestr("AndroidManifest.xml", b"manifest")
            z.writestr("classes.dex", b"dex" * 100)
            z.writestr("res/raw/data.bin", os.urandom(5000))
        self.sign("unsigned.apk", "app.apk")

    def sign(self, source, target=None):
        args = ["apksigner", "sign", "--ks", self.keystore, "--ks-pass", "pass:" + self.PASSWORD,
                "--min-sdk-version", "24", "--v1-signing-enabled", "false", "--v2-signing-enabled", "true",
                "--v3-signing-enabled", "true"]
        if target:
            args += ["--out", self.path(target)]
        subprocess.run(args + [self.path(source)], check=True, capture_output=True, timeout=120)

    def verifies(self, name):
        result = subprocess.run(["apksigner", "verify", "-v", "--min-sdk-version", "24", self.path(name)],
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            return False
        return b"(APK Signature Scheme v2): true" in result.stdout and b"(APK Signature Scheme v3): true" in result.stdout

    def test_left_alone_and_still_verified(self):
        before = self.read("app.apk")
        self.assertTrue(self.verifies("app.apk"))
        plain = self.archive("plain.zip")
        code, out, err = self.run_vesker("app.apk", "plain.zip", "note.txt")
        self.assertEqual(code, 3, out + err)
        self.assertIn(self.scan_line("app.apk", b"Signed archive: left alone."), out)
        self.assertIn(self.scan_line("plain.zip", b"Updating  "), out)  # the run goes on
        self.assertEqual(err, self.reason("app.apk", b"signed (APK signing block)"))
        self.assertEqual(self.read("app.apk"), before)
        self.assertTrue(self.verifies("app.apk"))
        self.assertEqual(self.read("plain.zip"), set_comment(plain, COMMENT))

    def test_forced_stamped_then_signed_again(self):
        before = self.read("app.apk")
        code, out, err = self.run_vesker("--force", "app.apk", "note.txt")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read("app.apk"), set_comment(before, COMMENT))
        self.assertFalse(self.verifies("app.apk"))  # what --force risks
        self.sign("app.apk")
        self.assertTrue(self.verifies("app.apk"))
        with zipfile.ZipFile(self.path("app.apk")) as z:
            self.assertEqual(z.comment, COMMENT)


@unittest.skipUnless(have("jarsigner") and have("keytool"), "jarsigner or keytool missing")
class SignedJar(GuardTest):
    def test_stamped_and_still_verified(self):
        keystore = self.path("keys.jks")
        subprocess.run(["keytool", "-genkeypair", "-keystore", keystore, "-storepass", "guards-secret",
                        "-keypass", "guards-secret", "-alias", "guards", "-keyalg", "RSA", "-keysize", "2048",
                        "-validity", "365", "-dname", "CN=Guards"], check=True, capture_output=True)
        with zipfile.ZipFile(self.path("lib.jar"), "w") as z:
            z.writestr("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n\r\n")
            z.writestr("org/example/Main.class", os.urandom(400))
        subprocess.run(["jarsigner", "-keystore", keystore, "-storepass", "guards-secret", self.path("lib.jar"),
                        "guards"], check=True, capture_output=True, timeout=120)
        before = self.read("lib.jar")
        self.assertEqual(self.run_vesker("lib.jar", "note.txt")[0], 0)
        self.assertEqual(self.read("lib.jar"), set_comment(before, COMMENT))
        verified = subprocess.run(["jarsigner", "-verify", self.path("lib.jar")], capture_output=True, timeout=120)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn(b"jar verified.", verified.stdout)


def signing_block(first=None, second=None, magic=b"APK Sig Block 42"):
    """An APK signing block of one ID-value pair; `first` and `second`
    replace its size fields where given."""
    pair = struct.pack("<QI", 4 + 6, 0x7109871A) + b"signed"
    size = len(pair) + 8 + 16
    return (struct.pack("<Q", size if first is None else first) + pair +
            struct.pack("<Q", size if second is None else second) + magic)


def with_block(data, block):
    """The archive with `block` between its members and its central
    directory, the end record's directory offset moved along."""
    end = end_record_offset(data)
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    moved = data[:offset] + block + data[offset:end + 16] + struct.pack("<I", offset + len(block)) + data[end + 20:]
    return moved


def footer_comment(signature, start=None, length=None, marker=b"\xff\xff"):
    """A comment of `signature` bytes ending with the whole-file signature
    footer: the signature's start, 0xFF 0xFF, the comment's length."""
    whole = len(signature) + 6
    return (signature + struct.pack("<H", whole if start is None else start) + marker +
            struct.pack("<H", whole if length is None else length))


class SignaturesBuiltByBytes(GuardTest):
    def test_whole_file_signature_left_alone(self):
        signature = os.urandom(1200).replace(b"PK", b"pk")
        for force in ((), ("--force",)):
            with self.subTest(force=force):
                before = self.archive("update.zip", comment=footer_comment(signature))
                if force:
                    self.assertEqual(self.run_vesker("--force", "update.zip", "note.txt")[0], 0)
                    self.assertEqual(self.read("update.zip"), set_comment(before, COMMENT))
                else:
                    self.assert_left_alone("update.zip", before, b"Signed archive: left alone.",
                                           b"signed (whole-file signature)")

    def test_signing_block_left_alone(self):
        before = self.archive("app.zip")
        self.write("app.zip", with_block(before, signing_block()))
        self.assert_left_alone("app.zip", self.read("app.zip"), b"Signed archive: left alone.",
                               b"signed (APK signing block)")

    def test_signed_with_bytes_after_the_comment_is_reported_signed(self):
        # The signature guard comes before the one for the bytes behind.
        signed = with_block(self.archive("app.zip"), signing_block())
        self.write("app.zip", signed + b"appended bytes")
        self.assert_left_alone("app.zip", self.read("app.zip"), b"Signed archive: left alone.",
                               b"signed (APK signing block)")

    def test_near_misses_are_stamped(self):
        plain = self.archive("x.zip")
        signature = b"S" * 300
        near_misses = [
            ("the magic in a member", self.archive("x.zip", {"block.bin": signing_block(), "z": b"z"})),
            ("the magic a byte away from the directory", with_block(plain, signing_block() + b"x")),
            ("sizes that disagree", with_block(plain, signing_block(first=41))),  # the size is 42
            ("a size past the start of the file", with_block(plain, signing_block(second=1 << 40))),
            ("a footer whose length does not match", set_comment(plain, footer_comment(signature, length=7))),
            ("a footer whose start is beyond the comment", set_comment(plain, footer_comment(signature, start=307))),
            ("a footer not at the end", set_comment(plain, footer_comment(signature) + b"!")),
        ]
        for what, data in near_misses:
            with self.subTest(what):
                self.write("x.zip", data)
                self.assert_stamped("x.zip", set_comment(data, COMMENT))


class BytesAfterTheComment(GuardTest):
    BLOCK = bytes(range(ord("A"), ord("A") + 25))

    def case(self, old_length):
        """An archive whose comment is `old_length` bytes, the block behind it."""
        plain = self.archive("t.zip", comment=b"o" * old_length)
        data = plain + self.BLOCK
        self.write("t.zip", data)
        return data

    def test_longer_or_shorter_left_alone(self):
        for what, old_length in (("grow", 5), ("shrink", 200)):
            with self.subTest(what):
                before = self.case(old_length)
                self.assert_left_alone("t.zip", before, b"Bytes follow the comment: left alone.",
                                       b"25 bytes follow the comment")

    def test_same_length_written_in_place(self):
        before = self.case(len(COMMENT))
        head = before[:comment_start(before) - 2]
        self.assert_stamped("t.zip", head + struct.pack("<H", len(COMMENT)) + COMMENT + self.BLOCK)

    def test_forced_written_and_the_file_ends_at_the_comment(self):
        for what, old_length in (("grow", 5), ("shrink", 200), ("same length", len(COMMENT))):
            with self.subTest(what):
                before = self.case(old_length)
                self.assert_stamped("t.zip", set_comment(before[:-len(self.BLOCK)], COMMENT), "--force")
                with zipfile.ZipFile(self.path("t.zip")) as z:
                    self.assertEqual(z.comment, COMMENT)

    def test_a_run_killed_before_the_length_is_mended(self):
        # The new bytes went behind the old length, longer than it; then the
        # run died. The next run writes over them as any update.
        plain = self.archive("k.zip", comment=b"old")
        killed = set_comment(plain, TAG + b"an earlier run's longer comment\r\n", length=3)
        self.write("k.zip", killed)
        self.assert_stamped("k.zip", set_comment(plain, COMMENT))

    def test_a_run_killed_before_the_cut(self):
        # The length was written, the old comment's tail not yet cut.
        old = TAG + b"A much longer old comment line\r\nand its second line\r\n"
        earlier = TAG + b"short\r\n"
        plain = self.archive("k.zip", comment=old)
        tail = old[len(earlier):]
        shaped = set_comment(plain, earlier) + tail  # as a whole a comment Vesker writes
        self.assertTrue((earlier + tail).endswith(b"\r\n"))
        self.write("k.zip", shaped)
        self.assert_stamped("k.zip", set_comment(plain, COMMENT))

        foreign = self.archive("f.zip", comment=b"a comment by another tool, longer than the new one")
        earlier = TAG + b"x\r\n"
        cut_short = set_comment(foreign, earlier) + stored_comment(foreign)[len(earlier):]
        self.write("f.zip", cut_short)
        after = len(cut_short) - comment_start(cut_short) - len(earlier)
        self.assert_left_alone("f.zip", cut_short, b"Bytes follow the comment: left alone.",
                               b"%d bytes follow the comment" % after)
        self.assert_stamped("f.zip", set_comment(foreign, COMMENT), "--force")

        # Killed before the cut by a run of the same command: run again, it
        # finds the comment it would write and leaves the tail, which every
        # reader opens; the same command with --force cuts it.
        longer = self.archive("g.zip", comment=b"another tool's comment, longer than the new one " * 3)
        killed = set_comment(longer, COMMENT) + stored_comment(longer)[len(COMMENT):]
        self.assertGreater(len(killed), len(set_comment(longer, COMMENT)))
        self.write("g.zip", killed)
        self.assert_stamped("g.zip", killed)
        self.assert_stamped("g.zip", set_comment(longer, COMMENT), "--force")


class TwoEndRecords(GuardTest):
    """The walk stops at the first end record, readers use the last. Bytes
    follow the first one's comment, and that guard comes first: a new
    comment of another length is left alone for them, and --force, which
    writes past them, still meets the second end record."""

    def check(self, name, data, first, last, after=None):
        self.write(name, data)
        opened = readers_that_open(self.path(name))
        two = (b"Two end records: left alone.", b"two end records (at %d and %d)" % (first, last))
        follow = (b"Bytes follow the comment: left alone.", b"%d bytes follow the comment" % after) if after else two
        for force, (verdict, reason) in (((), follow), (("--force",), two)):
            with self.subTest(force=force):
                self.assert_left_alone(name, data, verdict, reason, *force)
                self.assertEqual(readers_that_open(self.path(name)), opened)

    def test_an_empty_archive_in_front_of_an_archive(self):
        archive = self.archive("inner.zip")
        empty = b"PK\x05\x06" + bytes(18)
        self.check("front.zip", empty + archive, 0, len(empty) + end_record_offset(archive), len(archive))

    def test_two_archives_one_after_the_other(self):
        first = self.archive("first.zip", comment=b"first")
        second = self.archive("second.zip", {"c.txt": b"gamma\n"}, comment=b"second")
        self.check("both.zip", first + second, end_record_offset(first), len(first) + end_record_offset(second),
                   len(second))

    def test_a_first_comment_of_the_new_length(self):
        # Written in place it would leave the bytes after it as they are, but
        # over the end record that no reader uses.
        first = self.archive("first.zip", comment=b"f" * len(COMMENT))
        second = self.archive("second.zip", {"c.txt": b"gamma\n"}, comment=b"second")
        self.check("both.zip", first + second, end_record_offset(first), len(first) + end_record_offset(second))

    def test_a_last_end_record_whose_comment_runs_past_the_end(self):
        # Readers take the last record's comment as far as the file goes, so
        # it is the record they use; --force would cut it off.
        first = self.archive("first.zip", comment=b"first")
        second = self.archive("second.zip", {"c.txt": b"gamma\n"}, comment=b"second")
        second = second[:-len(b"second") - 2] + (len(b"second") + 4).to_bytes(2, "little") + b"second"
        self.check("both.zip", first + second, end_record_offset(first), len(first) + end_record_offset(second),
                   len(second))


    def streamed_archive(self, comment=b""):
        """An archive written to a stream: its data descriptors stop the
        forward walk, so the search from the end decides."""
        class Stream(io.RawIOBase):
            def __init__(self):
                self.data = io.BytesIO()

            def writable(self):
                return True

            def write(self, data):
                return self.data.write(data)

        stream = Stream()
        with zipfile.ZipFile(stream, "w") as z:
            z.writestr("a.txt", "alpha\n")
            z.comment = comment
        return stream.data.getvalue()

    def test_where_the_walk_cannot_read_a_comment_past_the_end_is_mended(self):
        # What a power failure leaves: the length written, not the bytes.
        data = set_comment(self.streamed_archive(), b"old", 10)
        self.write("past.zip", data)
        # The listing, as the editor, cannot show it, and says why.
        code, out, err = self.run_vesker("--list", "past.zip")
        self.assertEqual((code, out), (3, b""))
        self.assertEqual(err, self.reason("past.zip", b"the comment length runs past the end of the file "
                                                      b"(10 bytes stated, 3 there)"))
        self.assert_stamped("past.zip", set_comment(data, COMMENT))

    def test_where_the_walk_cannot_read_readers_that_disagree(self):
        # A last record whose comment runs past the end is taken by some
        # readers, rejected by others for the record in front of it: a
        # second archive after a first, or an empty archive's record that a
        # comment holds (the outer length past the end too). Left alone,
        # --force or not.
        first = self.streamed_archive()
        second = self.archive("second.zip", {"c.txt": b"gamma\n"}, comment=b"second")
        second = set_comment(second, b"second", len(b"second") + 4)
        self.check("both.zip", first + second, end_record_offset(first), len(first) + end_record_offset(second),
                   len(second))
        inner = b"PK\x05\x06" + bytes(16) + (8).to_bytes(2, "little") + b"xyz"
        archive = self.streamed_archive()
        outer = end_record_offset(archive)
        for outer_past_end in (0, 5):
            with self.subTest(outer_past_end=outer_past_end):
                comment = b"pre " + inner
                data = archive[:outer + 20] + (len(comment) + outer_past_end).to_bytes(2, "little") + comment
                self.check("inner.zip", data, outer, end_record_offset(data))

    def test_an_empty_archives_record_behind_the_comment(self):
        # Some readers take the last record whose comment fits, or the last
        # one, and see an empty archive: readers disagree.
        data = self.archive("tail.zip", comment=b"old")
        tail = b"PK\x05\x06" + bytes(18) + b"\n"
        self.check("tail.zip", data + tail, end_record_offset(data), len(data), len(tail))

    def test_a_second_archive_readers_take_though_it_looks_odd(self):
        # Readers open a second archive behind the first whose record has a
        # ZIP64 locator's signature in front of it (the end of its last
        # central header, with no ZIP64 record where it points), or whose
        # record states another count than its directory holds: --force
        # must not cut it.
        first = self.archive("first.zip", comment=b"first")
        odd_name = "c" + "PK\x06\x07" + "\x11" * 16
        locator = self.archive("locator.zip", {odd_name: b"gamma\n"}, comment=b"")
        counted = bytearray(self.archive("counted.zip", {"c.txt": b"gamma\n", "d.txt": b"delta\n"}, b""))
        end = end_record_offset(bytes(counted))
        counted[end + 8:end + 12] = (1).to_bytes(2, "little") * 2
        for second in (locator, bytes(counted)):
            with self.subTest(second=second[-30:]):
                self.check("both.zip", first + second, end_record_offset(first),
                           len(first) + end_record_offset(second), len(second))


@unittest.skipUnless(have("tmux"), "tmux is not installed: the editor is not tested in a terminal")
class GuardsInTheEditor(GuardTest, TerminalSession):
    """The editor in a terminal: what a save would break is refused on the
    bottom row and the editor stays; an archive that no save may touch is
    refused before the full screen."""

    def open(self, *args):
        """Starts the editor in a tmux server of its own."""
        tmux("kill-server", check=False)
        self.opened = getattr(self, "opened", 0) + 1
        SOCKET[0] = "vesker-e2e-%d-%s-%d" % (os.getpid(), self._testMethodName, self.opened)
        for name in ("exit.code", "mode.after", "err.txt"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        self.start(list(args), redirect="2> err.txt")

    def assert_refused_on_the_bottom_row(self, message, before, name):
        self.keys("F10")
        self.wait_for_text(message, row=25)
        self.assertIn("F2 = save", self.screen()[11])
        self.assertEqual(self.read(name), before)

    def test_a_typed_record_signature_is_not_saved(self):
        before = self.archive("t.zip", comment=b"")
        self.open("t.zip")
        self.wait_for_text("F2 = save", row=12)
        self.literal("PK")
        self.keys("C-e", "C-f")  # the bytes 5 and 6: an end record's signature
        self.wait_for_text("PK\u2663\u2660", row=2)
        self.assert_refused_on_the_bottom_row("Not saved: the text holds the signature of a ZIP record.",
                                              before, "t.zip")
        self.keys("BSpace", "BSpace", "F10")
        self.assertEqual(self.exit_code(), 0)
        self.assertEqual(self.read("t.zip"), set_comment(before, TAG + b"PK\r\n"))
        self.assertEqual(self.read("err.txt"), b"")
        self.assert_terminal_restored()

    def test_archives_refused_before_the_screen(self):
        plain = self.archive("plain.zip")
        first = self.archive("first.zip", comment=b"first")
        second = self.archive("second.zip", {"c.txt": b"gamma\n"}, comment=b"second")
        cases = [
            ("APK signing block", with_block(plain, signing_block()), b"Signed archive: left alone.",
             b"signed (APK signing block)"),
            ("whole-file signature", set_comment(plain, footer_comment(b"S" * 300)), b"Signed archive: left alone.",
             b"signed (whole-file signature)"),
            ("two end records", first + second, b"Two end records: left alone.",
             b"two end records (at %d and %d)" % (end_record_offset(first), len(first) + end_record_offset(second))),
        ]
        for what, data, verdict, reason in cases:
            for force in ((), ("--force",)) if what == "two end records" else ((),):
                with self.subTest(what, force=force):
                    self.write("x.zip", data)
                    self.open(*force, "x.zip")
                    self.assertEqual(self.exit_code(), 3)
                    shown = "\n".join(line.rstrip() for line in self.screen(joined=True))
                    self.assertNotIn("Esc = Abort", shown)
                    self.assertIn(self.scan_line("x.zip", verdict).decode().rstrip("\n"), shown)
                    self.assertEqual(self.read("err.txt"), self.reason("x.zip", reason))
                    self.assertEqual(self.read("x.zip"), data)
                    self.assert_terminal_restored()

    def test_bytes_after_the_comment(self):
        block = BytesAfterTheComment.BLOCK
        before = self.archive("t.zip", comment=b"old") + block
        for force in ((), ("--force",)):
            with self.subTest(force=force):
                self.write("t.zip", before)
                self.open(*force, "t.zip")
                self.wait_for_text("F2 = save", row=12)
                self.keys("End")
                self.literal(" and more")
                self.wait_for_text("old and more", row=2)
                if not force:
                    self.assert_refused_on_the_bottom_row(
                        "Not saved: 25 bytes follow the comment (--force cuts them).", before, "t.zip")
                    self.keys("Escape", "y")
                    self.exit_code()
                    self.assertEqual(self.read("t.zip"), before)
                    continue
                self.keys("F10")
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(self.read("t.zip"), set_comment(before[:-len(block)], TAG + b"old and more\r\n"))
                self.assertEqual(self.read("err.txt"), b"")


    # A fault of the program: the user who leaves after a refused save gets
    # exit code 3, the code of an archive left alone, with no line on stderr
    # that says why, where every run that ends with a code other than 0 says
    # its reason there.
    def test_leaving_after_a_refused_save_is_leaving_without_saving(self):
        # The reason was on the bottom row; nothing was written, and the
        # user chose to leave: exit 0, as after no save at all.
        cases = [
            ("a record signature", b"", ["C-e", "C-f"]),
            ("bytes after the comment", b"old", ["x"]),
        ]
        for what, comment, keys in cases:
            with self.subTest(what):
                before = self.archive("t.zip", comment=comment) + (BytesAfterTheComment.BLOCK if comment else b"")
                self.write("t.zip", before)
                self.open("t.zip")
                self.wait_for_text("F2 = save", row=12)
                self.literal("PK")
                self.keys(*keys, "F10")
                self.wait_for_text("Not saved: ", row=25)
                self.keys("Escape", "y")
                self.assertEqual(self.exit_code(), 0)
                self.assertEqual(self.read("t.zip"), before)
                self.assertEqual(self.read("err.txt"), b"")


class NamesTakenAsTheyAre(GuardTest):
    def make(self, *names):
        return {name: self.archive(name) for name in names}

    def test_a_file_that_is_also_a_pattern(self):
        befores = self.make("v?.zip", "v1.zip", "v2.zip")
        code, out, err = self.run_vesker("v?.zip", "note.txt")
        self.assertEqual(code, 2, out + err)
        self.assertEqual(err, b"vesker: v?.zip: is both a file and a pattern; use --literal to name the file\n")
        self.assertNotIn(b"Reading header file", out)
        for name, before in befores.items():
            self.assertEqual(self.read(name), before)
        code, out, err = self.run_vesker("--literal", "v?.zip", "note.txt")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read("v?.zip"), set_comment(befores["v?.zip"], COMMENT))
        for name in ("v1.zip", "v2.zip"):
            self.assertEqual(self.read(name), befores[name])

    def test_find_recipe(self):
        befores = self.make("v?.zip", "v1.zip", "v2.zip")
        recipe = "find . -name 'v*.zip' -exec sh -c 'vesker %s\"$@\" note.txt' sh {} +"
        env = dict(os.environ, PATH=os.path.dirname(VESKER) + ":" + os.environ["PATH"])
        refused = subprocess.run(recipe % "", shell=True, cwd=self.dir, env=env, capture_output=True, timeout=60)
        self.assertIn(b"is both a file and a pattern", refused.stderr)
        for name, before in befores.items():
            self.assertEqual(self.read(name), before)
        stamped = subprocess.run(recipe % "--literal ", shell=True, cwd=self.dir, env=env, capture_output=True,
                                 timeout=60)
        self.assertEqual(stamped.returncode, 0, stamped.stdout + stamped.stderr)
        for name, before in befores.items():
            self.assertEqual(self.read(name), set_comment(before, COMMENT))

    def test_literal_names(self):
        befores = self.make("a b.zip", "line\nend.zip", "st*r.zip", "star.zip", "-odd.zip", "noext", "noext.ZIP")
        for name in ("a b.zip", "line\nend.zip", "st*r.zip", "noext"):
            with self.subTest(name=name):
                code, out, err = self.run_vesker("--literal", name, "note.txt")
                self.assertEqual(code, 0, out + err)
                self.assertEqual(self.read(name), set_comment(befores[name], COMMENT))
        code, out, err = self.run_vesker("--literal", "--", "-odd.zip", "note.txt")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read("-odd.zip"), set_comment(befores["-odd.zip"], COMMENT))
        for untouched in ("star.zip", "noext.ZIP"):
            self.assertEqual(self.read(untouched), befores[untouched])

    def test_wildcards_in_a_directory_name_are_part_of_the_name(self):
        # Run from a directory named "wd?", and through "s*" named: only the
        # last part of a path makes a pattern, so a name is one archive,
        # found as any name is (default extension, letter case).
        for directory in ("wd?", "s*"):
            os.mkdir(self.path(directory))
            for name in ("a.zip", "A.ZIP", "notes.zip"):
                self.archive(os.path.join(directory, name))
        befores = {name: self.read(os.path.join("wd?", name)) for name in ("a.zip", "A.ZIP", "notes.zip")}
        here = self.path("wd?")
        for args, stamped in ((["a.zip"], ["a.zip"]), (["notes"], ["notes.zip"])):
            with self.subTest(args=args):
                code, out, err = run_with_stderr([*args, self.path("note.txt")], here)
                self.assertEqual((code, err), (0, b""), out)
                for name, before in befores.items():
                    self.assertEqual(self.read(os.path.join("wd?", name)),
                                     set_comment(before, COMMENT) if name in stamped else before, name)
                befores = {name: self.read(os.path.join("wd?", name)) for name in befores}
        code, out, err = run_with_stderr(["x*.zip", self.path("note.txt")], here)
        self.assertEqual((code, err), (1, b"vesker: %s/x*.zip: no match\n" % here.encode()))
        before = self.read("s*/A.ZIP")
        code, out, err = self.run_vesker("s*/a.zip", "note.txt")
        self.assertEqual((code, err), (0, b""), out)
        self.assertEqual(self.read("s*/A.ZIP"), before)
        self.assertIn(self.scan_line("s*/a.zip", b"Updating  "), out)


class SymbolicLinks(GuardTest):
    def test_links_among_a_patterns_matches_are_not_followed(self):
        outside = tempfile.mkdtemp(prefix="veskeroutside", dir="/tmp")
        self.addCleanup(shutil.rmtree, outside, True)
        target_bytes = self.make_python_archive("target.zip", {"t": b"t"})
        target = os.path.join(outside, "target.zip")
        os.rename(self.path("target.zip"), target)
        os.symlink(target, self.path("link.zip"))
        real = self.archive("real.zip")
        code, out, err = self.run_vesker(self.path("*.zip"), "note.txt")
        self.assertEqual(code, 3, out + err)
        self.assertIn(self.scan_line("link.zip", b"Symbolic link: left alone."), out)
        self.assertEqual(err, self.reason("link.zip", b"symbolic link, not followed"))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), target_bytes)
        self.assertTrue(os.path.islink(self.path("link.zip")))
        self.assertEqual(self.read("real.zip"), set_comment(real, COMMENT))

    def test_a_link_named_on_its_own_is_followed(self):
        real = self.archive("real.zip")
        os.symlink("real.zip", self.path("named.zip"))
        code, out, err = self.run_vesker("named.zip", "note.txt")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read("real.zip"), set_comment(real, COMMENT))
        self.assertTrue(os.path.islink(self.path("named.zip")))

    def test_a_directory_swapped_after_its_listing_leads_nowhere_else(self):
        # The pattern's directory is listed; while the run waits for the lock
        # of its first match, the directory is moved away and a link to
        # another one put in its place. The run goes on with the files it
        # listed, in the directory it listed them in.
        os.makedirs(self.path("shared/alice"))
        os.mkdir(self.path("victim"))
        mine = {name: self.archive(os.path.join("shared/alice", name)) for name in ("a0.zip", "a1.zip")}
        victim = self.archive("victim/a1.zip")
        with open(self.path("shared/alice/a0.zip"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            child = subprocess.Popen([VESKER, self.path("shared/alice/*.zip"), self.path("note.txt")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            read_until(child.stderr, b"waiting for another run")
            os.rename(self.path("shared/alice"), self.path("shared/alice.old"))
            os.symlink("../victim", self.path("shared/alice"))
        out, err = child.communicate(timeout=30)
        self.assertEqual(child.returncode, 0, out + err)
        self.assertEqual(self.read("victim/a1.zip"), victim)
        for name, before in mine.items():
            self.assertEqual(self.read(os.path.join("shared/alice.old", name)), set_comment(before, COMMENT))


WRITE_FLAGS = re.compile(rb"O_RDWR|O_WRONLY")


@unittest.skipUnless(have("strace"), "strace missing")
class SwapDuringARun(GuardTest):
    """While a wildcard run goes over 2,000 archives, a loop replaces listed
    archives by symbolic links to a device, a FIFO and an archive outside
    the directory, and puts them back, each replacement one atomic rename.
    SWAPPED archives at a time are links, a window that moves through the
    names, so that the run meets links both in its listing and in archives
    listed as files and swapped since."""

    COUNT = 2000
    SWAPPED = 200

    def test_nothing_but_listed_regular_files_is_opened_for_writing(self):
        archives = os.path.join(self.dir, "archives")
        saved = os.path.join(self.dir, "saved")
        outside = os.path.join(self.dir, "outside")
        for directory in (archives, saved, outside):
            os.mkdir(directory)
        data = self.make_python_archive("model.zip", {"m.txt": b"member\n"}, b"old")
        names = ["x%05d.zip" % i for i in range(self.COUNT)]
        for name in names:
            with open(os.path.join(archives, name), "wb") as f:
                f.write(data)
            os.link(os.path.join(archives, name), os.path.join(saved, name))  # the archive itself stays
        foreign = os.path.join(outside, "foreign.zip")
        shutil.copy(self.path("model.zip"), foreign)
        fifo = os.path.join(outside, "fifo")
        os.mkfifo(fifo)
        targets = ["/dev/null", fifo, foreign]

        stop = threading.Event()
        window_full = threading.Event()

        def put_back(name):
            back = os.path.join(archives, ".swap-back")
            os.link(os.path.join(saved, name), back)
            os.rename(back, os.path.join(archives, name))

        def swap():
            i = 0
            swapped = []
            while not stop.is_set():
                name = names[(i * 7) % self.COUNT]
                link = os.path.join(archives, ".swap-link")
                os.symlink(targets[i % len(targets)], link)
                os.rename(link, os.path.join(archives, name))
                swapped.append(name)
                if len(swapped) > self.SWAPPED:
                    put_back(swapped.pop(0))
                    window_full.set()
                time.sleep(0.0005)
                i += 1
            for name in swapped:
                put_back(name)

        swapper = threading.Thread(target=swap)
        trace = self.path("trace.txt")
        swapper.start()
        try:
            self.assertTrue(window_full.wait(timeout=60))
            result = subprocess.run(["strace", "-f", "-e", "trace=openat,open,creat", "-o", trace,
                                     VESKER, os.path.join(archives, "*.zip"),
                                     self.path("note.txt")],
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                                    # The sanitizers' leak check cannot run under ptrace.
                                    env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        finally:
            stop.set()
            swapper.join()
        # The swaps met the run: archives it listed as links, and archives
        # listed as files whose open for writing found a link (ELOOP under
        # O_NOFOLLOW). Each was reported and left alone, every other stamped.
        left_alone = result.stdout.count(b",  Symbolic link: left alone.\n")
        self.assertGreater(left_alone, 0, result.stdout[-2000:])
        self.assertEqual(result.returncode, 3, result.stdout[-2000:] + result.stderr[-2000:])
        self.assertEqual(result.stderr.count(b": symbolic link, not followed\n"), left_alone, result.stderr[-2000:])
        self.assertEqual(result.stdout.count(b"\nScanning "), self.COUNT)
        with open(trace, "rb") as f:
            opens = [line for line in f if WRITE_FLAGS.search(line)]
        self.assertTrue(opens)
        met_at_open = [line for line in opens if b"O_NOFOLLOW" in line and b"= -1 ELOOP" in line]
        self.assertGreater(len(met_at_open), 0)
        self.assertLessEqual(len(met_at_open), left_alone)
        for line in opens:
            # A listed name is opened without following a link, by its bare
            # name in the directory listed (held open), never by a path that
            # a directory swapped in could lead elsewhere; a file opened as a
            # path first may be opened again through /proc.
            directory, path = re.search(rb'openat\(([^,]*), "([^"]*)"', line).groups()
            if path.startswith(b"/proc/self/fd/"):
                continue
            self.assertIn(b"O_NOFOLLOW", line, line)
            self.assertNotEqual(directory, b"AT_FDCWD", line)
            self.assertNotIn(b"/", path, line)
        for target in targets:
            self.assertFalse(any(target.encode() in line for line in opens), target)
        with open(foreign, "rb") as f:
            self.assertEqual(f.read(), data)
        comments = []
        for name in names:
            self.assertFalse(os.path.islink(os.path.join(archives, name)))
            with zipfile.ZipFile(os.path.join(archives, name)) as z:
                self.assertIsNone(z.testzip())
                comments.append(z.comment)
        self.assertEqual((comments.count(b"old"), comments.count(COMMENT)), (left_alone, self.COUNT - left_alone))


if __name__ == "__main__":
    unittest.main()
