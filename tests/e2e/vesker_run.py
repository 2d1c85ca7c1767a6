"""Shared helpers for the end-to-end tests: run build/vesker as a child in a
temporary directory, and build archives with real tools."""

import os
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

VESKER = os.path.abspath(os.environ.get("VESKER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "vesker"))

TAG = b"Heading by Orvalethrine's VESKER \r\n"

BANNER_AND_NOTICE_LINES = 4 + 9  # banner block, then the notice block


def run(args, cwd, timeout=20, file_size_limit=None, stdin=subprocess.DEVNULL, input=None):
    """Runs vesker; gives (exit code, stdout bytes). `input`: bytes for a
    piped stdin."""

    def limit():
        if file_size_limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

    if input is not None:
        stdin = None
    result = subprocess.run([VESKER, *args], cwd=cwd, stdin=stdin, input=input, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=timeout, preexec_fn=limit)
    return result.returncode, result.stdout


def run_with_stderr(args, cwd, timeout=20, stdin=subprocess.DEVNULL):
    """Runs vesker; gives (exit code, stdout bytes, stderr bytes)."""
    result = subprocess.run([VESKER, *args], cwd=cwd, stdin=stdin, capture_output=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr


def read_until(stream, marker, timeout=10):
    """What a child writes to `stream` until `marker` came or the time ran out."""
    out = b""
    deadline = time.time() + timeout
    while marker not in out and time.time() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            out += os.read(stream.fileno(), 4096)
    return out


def have(tool):
    return shutil.which(tool) is not None


GO_CHECKER = []


def go_checker():
    """The path of zipcheck.go built once for this process; None without go."""
    if not have("go"):
        return None
    if not GO_CHECKER:
        work = tempfile.mkdtemp(prefix="veskergo", dir="/tmp")
        binary = os.path.join(work, "zipcheck")
        env = dict(os.environ, GOCACHE=os.path.join(work, "cache"), GOPATH=os.path.join(work, "path"),
                   GO111MODULE="off")
        subprocess.run(["go", "build", "-o", binary, os.path.join(os.path.dirname(__file__), "zipcheck.go")],
                       check=True, env=env, capture_output=True, timeout=300)
        GO_CHECKER.append(binary)
    return GO_CHECKER[0]


def go_comments(paths):
    """(exit code, output) of Go's archive/zip reading every member of each
    archive; the output has each comment in hex, a line each."""
    checker = go_checker()
    result = subprocess.run([checker, *paths], capture_output=True, timeout=120)
    return result.returncode, result.stdout


JAVA_CHECKER = []


def java_checker():
    """The command that runs ZipCheck.java, compiled once for this process
    where javac is present; None without java."""
    if not have("java"):
        return None
    if not JAVA_CHECKER:
        source = os.path.join(os.path.dirname(__file__), "ZipCheck.java")
        command = ["java", source]
        if have("javac"):
            classes = tempfile.mkdtemp(prefix="veskerjava", dir="/tmp")
            subprocess.run(["javac", "-d", classes, source], check=True, capture_output=True, timeout=300)
            command = ["java", "-cp", classes, "ZipCheck"]
        JAVA_CHECKER.append(command)
    return JAVA_CHECKER[0]


def zipfile_opens(path):
    try:
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None
    except (zipfile.BadZipFile, OSError, ValueError, EOFError, NotImplementedError):
        return False


def java_opens(path):
    # ZipCheck compares the comment with an expected one, here none: a
    # wrong comment means that the archive opened and every member read.
    result = subprocess.run([*java_checker(), path, "/dev/null"], capture_output=True, timeout=120)
    return result.returncode == 0 or result.stdout.startswith(b"wrong comment: ")


def exits_with(codes, *command):
    return subprocess.run(command, capture_output=True, timeout=120).returncode in codes


# The readers of the reader matrix: a name, the tool it needs, and whether it
# opens an archive and reads every member (unzip and zipinfo exit with 1 for
# a warning: they opened it).
READERS_OF_THE_MATRIX = (
    ("unzip -t", "unzip", lambda path: exits_with((0, 1), "unzip", "-t", path)),
    ("zipinfo", "zipinfo", lambda path: exits_with((0, 1), "zipinfo", path)),
    ("zipfile", "python3", zipfile_opens),
    ("java.util.zip", "java", java_opens),
    ("bsdtar", "bsdtar", lambda path: exits_with((0,), "bsdtar", "-tf", path)),
    ("7zz t", "7zz", lambda path: exits_with((0,), "7zz", "t", path)),
    ("go archive/zip", "go", lambda path: go_comments([path])[0] == 0),
)
MISSING_READERS_SAID = []


def readers_that_open(path):
    """The readers of the matrix present that open the archive and read
    every member; those not installed are said once and skipped."""
    if not MISSING_READERS_SAID:
        MISSING_READERS_SAID.append(True)
        for name, tool, _ in READERS_OF_THE_MATRIX:
            if not have(tool):
                print("readers: %s is not installed; skipped" % name)
    return {name for name, tool, opens in READERS_OF_THE_MATRIX if have(tool) and opens(path)}


def end_record_offset(data):
    return data.rindex(b"PK\x05\x06")


def with_comment(data, comment, keep_tail=False):
    """The archive bytes as vesker must leave them: only the comment-length
    field and the bytes behind it changed."""
    end = end_record_offset(data)
    field = end + 20
    old_length = int.from_bytes(data[field:field + 2], "little")
    head = data[:field] + len(comment).to_bytes(2, "little")
    tail = data[field + 2:]
    if not keep_tail:
        assert len(tail) == old_length
        return head + comment
    written = bytearray(tail)
    written[:len(comment)] = comment
    return head + bytes(written)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskere2e", dir="/tmp")

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def make_zip_archive(self, name, members, comment=b""):
        """An archive made by Info-ZIP zip from files of the given contents."""
        source = self.path("src_" + name.replace(".", "_"))
        os.makedirs(source, exist_ok=True)
        for member, content in members.items():
            os.makedirs(os.path.dirname(os.path.join(source, member)) or source, exist_ok=True)
            with open(os.path.join(source, member), "wb") as f:
                f.write(content)
        subprocess.run(["zip", "-q", "-r", self.path(name), *members], cwd=source, check=True)
        if comment:
            subprocess.run(["zip", "-q", "-z", self.path(name)], input=comment, check=True)
        shutil.rmtree(source)
        return self.read(name)

    def make_python_archive(self, name, members, comment=b"", compression=zipfile.ZIP_DEFLATED):
        with zipfile.ZipFile(self.path(name), "w", compression=compression) as archive:
            for member, content in members.items():
                archive.writestr(member, content)
            archive.comment = comment
        return self.read(name)

    def assert_readers_accept(self, name, comment):
        """unzip -t, unzip -z and Python's zipfile take the archive and show
        exactly this comment."""
        tested = subprocess.run(["unzip", "-t", self.path(name)], capture_output=True)
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        shown = subprocess.run(["unzip", "-z", self.path(name)], capture_output=True)
        self.assertEqual(shown.returncode, 0)
        expected = b"Archive:  " + self.path(name).encode() + b"\n" + comment.replace(b"\r\n", b"\n")
        self.assertEqual(shown.stdout.rstrip(b"\n"), expected.rstrip(b"\n"))
        with zipfile.ZipFile(self.path(name)) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(archive.comment, comment)


class ReaderChecks:
    """The reader matrix on one archive: every reader present tests it clean
    and shows exactly the comment. Java reads all archives at once at the end
    of a test, through run_java_checks."""

    java_checks = None

    def check_readers(self, name, comment, stub=False, seven_zip=True):
        """`stub`: a program stands in front of the archive, which unzip and
        7-Zip warn of, as they did before the update. `seven_zip` False: 7-Zip
        could not open the archive before it either."""
        path = self.path(name)
        tested = subprocess.run(["unzip", "-t", path], capture_output=True)
        self.assert_info_zip_accepts(tested, stub)
        self.assertIn(b"No errors detected", tested.stdout)
        shown = subprocess.run(["unzip", "-z", path], capture_output=True).stdout
        self.assertEqual(shown.split(b"\n", 1)[1].rstrip(b"\n"), comment.replace(b"\r\n", b"\n").rstrip(b"\n"))
        self.assert_info_zip_accepts(subprocess.run(["zipinfo", path], capture_output=True), stub)
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual(z.comment, comment)
        expected = path + ".comment"
        with open(expected, "wb") as f:
            f.write(comment)
        if self.java_checks is None:
            self.java_checks = []
        self.java_checks.append((path, expected))
        if have("bsdtar"):
            listed = subprocess.run(["bsdtar", "-tf", path], capture_output=True)
            self.assertEqual(listed.returncode, 0, listed.stderr)
        if have("go"):
            code, out = go_comments([path])
            self.assertEqual(code, 0, out)
            self.assertEqual(out.strip(), comment.hex().encode())
        if have("7zz") and seven_zip:
            tested = subprocess.run(["7zz", "t", path], capture_output=True)
            self.assertEqual(tested.returncode, 0, tested.stdout)
            warnings = tested.stdout.upper()
            if stub:
                warnings = warnings.replace(b"WARNING:\n" + path.upper().encode() + b"\nTHE ARCHIVE IS OPEN WITH OFFSET", b"")
                warnings = warnings.replace(b"WARNING: THE ARCHIVE IS OPEN WITH OFFSET", b"")
                warnings = warnings.replace(b"ARCHIVES WITH WARNINGS: 1", b"")
            self.assertNotIn(b"WARNING", warnings, tested.stdout)
            if stub:
                return  # 7-Zip does not update an archive with a program in front
            copy = path + ".7z-update.zip"
            shutil.copy(path, copy)
            added = self.path("added-by-7zz.txt")
            with open(added, "wb") as f:
                f.write(b"added\n")
            updated = subprocess.run(["7zz", "a", "-tzip", copy, added], capture_output=True)
            self.assertEqual(updated.returncode, 0, updated.stdout + updated.stderr)
            os.remove(copy)

    def assert_info_zip_accepts(self, result, stub):
        """unzip and zipinfo exit with 1 for a warning: for a stub only."""
        if stub and result.returncode == 1:
            self.assertIn(b"extra bytes at beginning or within zipfile", result.stdout)
        else:
            self.assertEqual(result.returncode, 0, result.stdout)

    def run_java_checks(self):
        if not have("java") or not self.java_checks:
            return
        self.java_checks, checks = None, self.java_checks
        arguments = [item for pair in checks for item in pair]
        checked = subprocess.run(["java", os.path.join(os.path.dirname(__file__), "ZipCheck.java"), *arguments],
                                 capture_output=True, timeout=300)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)


class BashArchivesTest(TempDirTest):
    """Archives stamped by `vesker` run from bash, as users and scripts run
    it: NOTE is written to note.txt, and each archive made is kept as it
    was, so that a test can tell which were stamped with COMMENT and which
    were left as they were."""

    NOTE = b""
    COMMENT = b""
    OLD_COMMENT = b""  # the comment each archive is made with

    def setUp(self):
        super().setUp()
        self.write("note.txt", self.NOTE)
        self.before = {}

    def archive(self, name, comment=None):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        comment = self.OLD_COMMENT if comment is None else comment
        self.before[name] = self.make_python_archive(name, {"member.txt": name.encode()}, comment)

    def bash(self, script, timeout=60, stdin=subprocess.DEVNULL):
        """Runs the script in bash (set -u) in the test's directory, with
        `vesker` on PATH; gives the finished process."""
        tools = self.path("tools")
        if not os.path.exists(tools):
            os.mkdir(tools)
            os.symlink(VESKER, os.path.join(tools, "vesker"))
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], LC_ALL="C")
        return subprocess.run(["bash", "-c", "set -u\n" + script], cwd=self.dir, env=env, stdin=stdin,
                              capture_output=True, timeout=timeout)

    def assert_stamped(self, *names):
        for name in names:
            self.assertEqual(self.read(name), with_comment(self.before[name], self.COMMENT), name)

    def assert_unchanged(self, *names):
        for name in names:
            self.assertEqual(self.read(name), self.before[name], name)
