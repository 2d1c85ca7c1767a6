"""What a power failure can leave of an archive that a run was writing.

The run goes under strace; the writes, truncations and barriers that reach
the archive are taken from the trace. Between two barriers the page cache
writes pages back in any order, and the file's size is a record of its own:
any subset of the pieces below can be on the disk when the power goes,
on top of the state at the last barrier before it.

- each write, cut at page boundaries: one piece a page it touches;
- the new size of a write that lengthens the file, apart from its bytes
  (the size may reach the disk without the bytes, which then read as
  zeros, or the bytes without the size, which are then past the end);
- each truncation.

A barrier is an fdatasync or fsync of the archive, or a syncfs of any
descriptor on its file system. Pieces reach the disk in any subset, not
only in the order they were made, which also covers a file system that
keeps no order between them. Each image is read by Python's zipfile,
unzip -t and Go's archive/zip (when go is installed)."""

import io
import os
import re
import subprocess
import tempfile
import zipfile
from dataclasses import dataclass
from itertools import combinations

from vesker_run import VESKER, end_record_offset, go_checker, have

PAGE = 4096

TRACED = "pwrite64,write,ftruncate,fdatasync,fsync,syncfs,openat,close"

# More pieces than this between two barriers is not what a comment update
# makes: the harness refuses rather than build millions of images.
MAX_PIECES = 16


def strace_prefix(trace_path, injections=()):
    """The strace command that records what a run does to its files, with
    each byte written in hex and in full; `injections`: strace -e inject
    arguments. A sanitizer build's leak check cannot run under ptrace: it is
    left out."""
    command = ["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-y", "-xx", "-s", "1000000",
               "-o", trace_path, "-e", "trace=" + TRACED]
    for injection in injections:
        command += ["-e", injection]
    return command


@dataclass(frozen=True)
class Write:
    offset: int
    data: bytes


@dataclass(frozen=True)
class Truncate:
    length: int


@dataclass(frozen=True)
class Barrier:
    call: str


CALL = re.compile(r"^(?P<pid>\d+)\s+(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+|\?)(?P<rest>.*)$")
DESCRIPTOR = re.compile(r"^(\d+)<(.*)>$")


def joined_calls(text):
    """The trace's lines with each call that another thread interrupted
    put together again."""
    pending = {}
    for line in text.splitlines():
        pid = line.split(None, 1)[0]
        if line.endswith("<unfinished ...>"):
            pending[pid] = line[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = pending.pop(pid) + resumed.group(2)
        yield line


def split_arguments(args):
    """The top-level arguments of a call, strings kept whole."""
    parts, depth, current, quoted, escaped = [], 0, "", False, False
    for c in args:
        if quoted:
            current += c
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
            continue
        if c == '"':
            quoted = True
        elif c in "[{":
            depth += 1
        elif c in "]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        current += c
    parts.append(current.strip())
    return parts


def hex_string(argument):
    """The bytes of a string argument that strace -xx wrote in hex."""
    assert argument.startswith('"') and argument.endswith('"'), argument
    body = argument[1:-1]
    assert re.fullmatch(r"(\\x[0-9a-f]{2})*", body), argument[:80]
    return bytes.fromhex(body.replace("\\x", ""))


def descriptor_path(argument):
    """The path that strace -y shows for a descriptor (in hex, with -xx)."""
    found = DESCRIPTOR.match(argument)
    if not found:
        return None
    return os.fsdecode(re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes.fromhex(m.group(1).decode()),
                              found.group(2).encode()))


def same_file_system(path, archive):
    try:
        return os.stat(path).st_dev == os.stat(archive).st_dev
    except OSError:
        return False


def operations(trace_text, archive):
    """The writes, truncations and barriers that reached `archive` (an
    absolute path), in the order the run made them. A call that failed
    (an injected fault among them) did nothing."""
    found = []
    for line in joined_calls(trace_text):
        call = CALL.match(line)
        if not call or call.group("result") == "?" or int(call.group("result")) < 0:
            continue
        name, args = call.group("name"), split_arguments(call.group("args"))
        path = descriptor_path(args[0])
        if name == "syncfs" and path and same_file_system(path, archive):
            found.append(Barrier(name))
        if path != archive:
            continue
        if name == "pwrite64":
            data = hex_string(args[1])
            assert int(args[2]) == len(data) and int(call.group("result")) == len(data), line[:200]
            found.append(Write(int(args[3]), data))
        elif name == "write":
            raise AssertionError("a write() at the file's position is not modelled: " + line[:200])
        elif name == "ftruncate":
            found.append(Truncate(int(args[1])))
        elif name in ("fdatasync", "fsync"):
            found.append(Barrier(name))
    return found


def applied(data, ops):
    """The file as the run left it: every operation in order."""
    out = bytearray(data)
    for op in ops:
        if isinstance(op, Write):
            out.extend(bytes(max(0, op.offset + len(op.data) - len(out))))
            out[op.offset:op.offset + len(op.data)] = op.data
        elif isinstance(op, Truncate):
            del out[op.length:]
            out.extend(bytes(op.length - len(out)))
    return bytes(out)


@dataclass(frozen=True)
class Piece:
    """One thing that may reach the disk on its own: bytes of one page
    (`data` at `offset`), or a new size (`size`)."""
    order: int
    what: str
    offset: int = 0
    data: bytes = b""
    size: int = -1


def pieces(start_size, ops):
    """The pieces of the operations between two barriers (none among them)."""
    found, size = [], start_size
    for op in ops:
        if isinstance(op, Write):
            at = op.offset
            while at < op.offset + len(op.data):
                until = min(op.offset + len(op.data), (at // PAGE + 1) * PAGE)
                found.append(Piece(len(found), "bytes %d..%d" % (at, until), offset=at,
                                   data=op.data[at - op.offset:until - op.offset]))
                at = until
            if op.offset + len(op.data) > size:
                size = op.offset + len(op.data)
                found.append(Piece(len(found), "size %d" % size, size=size))
        elif isinstance(op, Truncate):
            size = op.length
            found.append(Piece(len(found), "truncation to %d" % size, size=size))
    return found


def image(start, chosen):
    """The file when exactly the chosen pieces reached the disk. Bytes past
    the size on the disk are not part of the file; a size that grows shows
    the bytes that reached the disk beyond the old one, and zeros elsewhere."""
    disk = bytearray(start)
    size = len(start)
    for piece in sorted(chosen, key=lambda p: p.order):
        if piece.size >= 0:
            if piece.size < size:
                del disk[piece.size:]
            size = piece.size
            continue
        disk.extend(bytes(max(0, piece.offset + len(piece.data) - len(disk))))
        disk[piece.offset:piece.offset + len(piece.data)] = piece.data
    disk.extend(bytes(max(0, size - len(disk))))
    return bytes(disk[:size])


def epochs(before, ops):
    """(state at a barrier, operations after it until the next) for each
    stretch between barriers, the first from the file before the run."""
    state, stretch = before, []
    for op in ops:
        if isinstance(op, Barrier):
            yield state, stretch
            state, stretch = applied(state, stretch), []
        else:
            stretch.append(op)
    yield state, stretch


def images(before, ops):
    """image bytes -> the description of one subset of pieces that leaves
    it, over every stretch between barriers."""
    found = {}
    for state, stretch in epochs(before, ops):
        made = pieces(len(state), stretch)
        assert len(made) <= MAX_PIECES, "%d pieces between two barriers" % len(made)
        for count in range(len(made) + 1):
            for chosen in combinations(made, count):
                found.setdefault(image(state, chosen), ", ".join(p.what for p in chosen) or "nothing")
    return found


def comment_field(data):
    """(stored comment length, bytes the file holds behind the end record)."""
    end = end_record_offset(data)
    return int.from_bytes(data[end + 20:end + 22], "little"), len(data) - end - 22


class Readers:
    """Reads many images at once: Python's zipfile, unzip -t and Go's
    archive/zip. refused() gives, for each image, the readers that refused
    it."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="veskerpower", dir="/tmp")

    def close(self):
        for name in os.listdir(self.work):
            os.remove(os.path.join(self.work, name))
        os.rmdir(self.work)

    @staticmethod
    def python_refuses(data):
        try:
            with zipfile.ZipFile(io.BytesIO(data)) as z:
                return z.testzip() is not None
        except (zipfile.BadZipFile, OSError, ValueError, EOFError):
            return True

    def refused(self, datas):
        paths = []
        for i, data in enumerate(datas):
            paths.append(os.path.join(self.work, "image%04d.zip" % i))
            with open(paths[-1], "wb") as f:
                f.write(data)
        verdicts = []
        for path, data in zip(paths, datas):
            refusing = set()
            if self.python_refuses(data):
                refusing.add("zipfile")
            if subprocess.run(["unzip", "-t", "-qq", path], capture_output=True).returncode != 0:
                refusing.add("unzip")
            verdicts.append(refusing)
        checker = go_checker()
        if checker is not None and paths:
            lines = subprocess.run([checker, *paths], capture_output=True, timeout=120).stdout.splitlines()
            assert len(lines) == len(paths), lines
            for verdict, line in zip(verdicts, lines):
                if line.startswith(b"failed: "):
                    verdict.add("go")
        for path in paths:
            os.remove(path)
        return verdicts


def readers_present():
    return ["zipfile", "unzip"] + (["go"] if have("go") else [])


def run_traced(args, cwd, trace_path, injections=(), timeout=30):
    """(exit code, stdout, stderr) of vesker under strace."""
    result = subprocess.run([*strace_prefix(trace_path, injections), VESKER, *args], cwd=cwd,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr
