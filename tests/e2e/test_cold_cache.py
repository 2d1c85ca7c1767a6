"""A cold page cache only changes the time: archives made by zip, some with
a central directory that lies, updated with their pages evicted, and with
the prefetch's system calls failing (strace -e inject), end with the same
bytes and output as when updated warm."""

import os
import subprocess
import unittest
import zipfile

from vesker_run import VESKER, TempDirTest, have, run

NOTE = b"Cold or warm\r\n"


def evict(path):
    os.sync()
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def patched(data, at, value):
    return data[:at] + value + data[at + len(value):]


class ColdCache(TempDirTest):
    def archives(self):
        """name -> bytes: members spread over many pages, by zipfile and zip,
        and copies whose directory lies."""
        with zipfile.ZipFile(self.path("made.zip"), "w", zipfile.ZIP_STORED) as z:
            for i in range(12):
                z.writestr("m%02d.bin" % i, bytes([i]) * 50000)
        made = self.read("made.zip")
        os.remove(self.path("made.zip"))
        end = made.rindex(b"PK\x05\x06")
        directory = int.from_bytes(made[end + 16:end + 20], "little")
        cases = {
            "true.zip": made,
            "offsets.zip": patched(made, directory + 42, (123456).to_bytes(4, "little")),
            "past_end.zip": patched(made, end + 16, (0x7FFFFFFF).to_bytes(4, "little")),
            "count.zip": patched(made, end + 10, b"\xff\xff"),
            "cut.zip": made[:directory + 100],
        }
        source = self.path("src")
        os.makedirs(source)
        with open(os.path.join(source, "big.bin"), "wb") as f:
            f.write(os.urandom(200000))
        subprocess.run(["zip", "-q", "-0", self.path("zipped.zip"), "big.bin", "big.bin"], cwd=source,
                       check=True)
        cases["zipped.zip"] = self.read("zipped.zip")
        os.remove(self.path("zipped.zip"))
        return cases

    def update(self, name, data, cold, strace=None):
        self.write(name, data)
        if cold:
            evict(self.path(name))
        if strace is None:
            return run([name, "note.txt"], self.dir) + (self.read(name),)
        result = subprocess.run(["strace", "-f", "-o", "/dev/null", *strace, VESKER, name, "note.txt"],
                                cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        return result.returncode, result.stdout, self.read(name)

    def test_cold_and_warm_alike(self):
        self.write("note.txt", NOTE)
        for name, data in self.archives().items():
            with self.subTest(archive=name):
                warm = self.update(name, data, cold=False)
                self.assertEqual(self.update(name, data, cold=True), warm)

    @unittest.skipUnless(have("strace"), "strace is not installed")
    def test_failing_prefetch_calls_change_nothing(self):
        self.write("note.txt", NOTE)
        injections = [
            ["-e", "inject=preadv2:error=EAGAIN"],  # every page found cold
            ["-e", "inject=preadv2:error=EINVAL"],  # a kernel without the probe
            ["-e", "inject=preadv2:error=EOPNOTSUPP"],
            ["-e", "inject=preadv2:error=EAGAIN", "-e", "inject=fadvise64:error=EINVAL"],
            ["-e", "inject=preadv2:error=EAGAIN", "-e", "inject=fadvise64:error=EIO:when=2+"],
        ]
        for name, data in self.archives().items():
            warm = self.update(name, data, cold=False)
            for strace in injections:
                with self.subTest(archive=name, strace=strace):
                    self.assertEqual(self.update(name, data, cold=True, strace=strace), warm)

    @unittest.skipUnless(have("strace"), "strace is not installed")
    def test_wildcard_run_cold_with_failing_window(self):
        self.write("note.txt", NOTE)
        archives = self.archives()
        outcomes = []
        for injection in ([], ["-e", "inject=fadvise64:error=EINVAL"]):
            for name, data in archives.items():
                self.write(name, data)
                evict(self.path(name))
            result = subprocess.run(["strace", "-f", "-o", "/dev/null", *injection, VESKER, "*.zip",
                                     "note.txt"], cwd=self.dir, capture_output=True, timeout=20)
            outcomes.append((result.returncode, result.stdout,
                             [self.read(name) for name in sorted(archives)]))
        for name, data in archives.items():
            self.write(name, data)
        code, out = run(["*.zip", "note.txt"], self.dir)
        warm = (code, out, [self.read(name) for name in sorted(archives)])
        self.assertEqual(outcomes[0], warm)
        self.assertEqual(outcomes[1], warm)


if __name__ == "__main__":
    unittest.main()
