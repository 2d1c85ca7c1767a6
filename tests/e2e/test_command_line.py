"""The command line as a shell gives it: real globs in bash, several archives
before the header, exit codes for scripts, and the README's recipes for a
whole tree run as written."""

import os
import signal
import subprocess
import unittest

from vesker_run import (read_until, TAG, VESKER, BANNER_AND_NOTICE_LINES, BashArchivesTest, have, run_with_stderr,
                        with_comment)

NOTE = b"Stamped by the release script\r\n"
COMMENT = TAG + NOTE
USAGE_HINT = b"Try 'vesker --help' for more information.\n"
README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def after_notice(out):
    """The lines a batch run writes behind its banner and notice."""
    return b"\n".join(out.split(b"\n")[BANNER_AND_NOTICE_LINES:])


class CommandLineTest(BashArchivesTest):
    NOTE = NOTE
    COMMENT = COMMENT

    def scanned(self, out):
        return [line for line in out.split(b"\n") if line.startswith(b"Scanning")]

    def scan_line(self, name, outcome=b"Updating  "):
        return b"Scanning " + self.path(name).encode() + b",  " + outcome


@unittest.skipUnless(have("bash"), "bash is not installed: the shell's globs are not tested")
class ShellGlobs(CommandLineTest):
    # The shell makes this `vesker a.zip b.zip`: b.zip is the header file, and
    # an archive is refused as one before any archive is opened.
    def test_a_bare_glob_over_two_archives_is_refused(self):
        for name in ("a.zip", "b.zip"):
            self.archive(name)
        result = self.bash("vesker *.zip")
        self.assert_unchanged("a.zip", "b.zip")
        self.assertEqual(result.returncode, 2, result.stdout)

    def test_three_archives_and_a_header(self):
        for name in ("c.zip", "a.zip", "b.zip"):
            self.archive(name)
        result = self.bash("vesker *.zip note.txt")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(after_notice(result.stdout),
                         b"Reading header file " + self.path("note.txt").encode() + b"\n" +
                         b"".join(self.scan_line(n) + b"\n" for n in ("a.zip", "b.zip", "c.zip")))
        self.assertEqual(result.stderr, b"")
        self.assert_stamped("a.zip", "b.zip", "c.zip")

    def test_names_patterns_and_globs_in_the_order_given(self):
        for name in ("first.zip", "dist/x.zip", "dist/y.zip", "last.zip", "later.zip"):
            self.archive(name)
        self.write("plain.zip", b"not an archive")
        # A non-archive is reported and left alone: the run goes on, exit code 3.
        result = self.bash("vesker first plain.zip 'dist/*.zip' dist/*.zip last.zip note.txt")
        self.assertEqual(result.returncode, 3, result.stdout)
        self.assertEqual(self.scanned(result.stdout), [
            self.scan_line("first.zip"), self.scan_line("plain.zip", b"Unable to find comment."),
            self.scan_line("dist/x.zip"), self.scan_line("dist/y.zip"),
            self.scan_line("dist/x.zip"), self.scan_line("dist/y.zip"), self.scan_line("last.zip")])
        self.assertEqual(result.stderr, b"vesker: " + self.path("plain.zip").encode() + b": no end record found\n")
        self.assert_stamped("first.zip", "dist/x.zip", "dist/y.zip", "last.zip")
        self.assertEqual(self.read("plain.zip"), b"not an archive")
        # A missing archive ends the run at its turn: those before it are
        # stamped, those behind it not, and its exit code wins over the 3.
        for name in ("first.zip", "dist/x.zip", "dist/y.zip", "last.zip"):
            self.archive(name)
        result = self.bash("vesker plain.zip first.zip dist/*.zip missing.zip last.zip note.txt")
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertTrue(result.stdout.endswith(
            self.scan_line("dist/y.zip") + b"\n" + self.scan_line("missing.zip", b"\nERROR (#2) Opening file.\n")),
            result.stdout)
        self.assert_stamped("first.zip", "dist/x.zip", "dist/y.zip")
        self.assert_unchanged("last.zip", "later.zip")
        # A pattern without a match ends it the same way, with exit code 1.
        self.archive("first.zip")
        result = self.bash("vesker first.zip 'none/*.zip' last.zip note.txt")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertTrue(result.stdout.endswith(
            self.scan_line("first.zip") + b"\nNo match found to " + self.path("none/*.zip").encode() + b"\n"))
        self.assert_stamped("first.zip")
        self.assert_unchanged("last.zip")

    def test_a_long_list_of_names_as_a_short_one(self):
        """Past some 32 names of one directory, the directory is read once
        and a name listed as a regular file is opened as a pattern's match;
        every other name is looked at as in a short list: a link named is
        followed, a letter case found, a FIFO never opened, a missing name
        reported."""
        names = ["a%03d.zip" % i for i in range(300)]
        for name in names + ["target/real.zip", "Upper.ZIP"]:
            self.archive(name)
        os.symlink("target/real.zip", self.path("link.zip"))
        os.mkfifo(self.path("pipe.zip"))
        command = "vesker -k %s link.zip upper.zip pipe.zip missing.zip note.txt" % " ".join(names[:250])
        if have("strace"):  # the names looked at one by one: the first ones, and those not listed as files
            # (the sanitizers' leak check cannot run under ptrace)
            command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=newfstatat -o looks " + command
        result = self.bash(command)
        self.assertEqual(result.returncode, 2, result.stdout[-600:])
        lines = self.scanned(result.stdout)
        self.assertEqual(lines[:250], [self.scan_line(name) for name in names[:250]])
        self.assertEqual(lines[250:253], [self.scan_line("link.zip"), self.scan_line("Upper.ZIP"),
                                          self.scan_line("pipe.zip", b"")])
        self.assert_stamped(*names[:250], "target/real.zip", "Upper.ZIP")
        self.assert_unchanged(*names[250:])
        if have("strace"):
            with open(self.path("looks")) as f:
                looks = [line for line in f if "AT_SYMLINK_NOFOLLOW" in line and ".zip" in line]
            self.assertLess(len(looks), 60, "the directory was not read once")
        self.assertIn(b"vesker: %s: No such file or directory\n" % self.path("missing.zip").encode(), result.stderr)
        self.assertIn(b"vesker: %s: " % self.path("pipe.zip").encode(), result.stderr)

    def test_a_trailing_dot_opens_the_name_without_it(self):
        self.archive("release")
        self.archive("release.zip")
        result = self.bash("vesker release. note.txt")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.scanned(result.stdout), [self.scan_line("release")])
        self.assert_stamped("release")
        self.assert_unchanged("release.zip")


class ExitCodes(CommandLineTest):
    def test_exit_codes(self):
        """Each code with the whole output behind the notice (behind the
        banner for the usage) and the whole of stderr."""
        self.archive("a.zip")
        self.write("plain.zip", b"not an archive")
        note = b"Reading header file " + self.path("note.txt").encode() + b"\n"
        usage = (b"ERROR:  Syntax for Vesker is:\n"
                 b"          VESKER <zip> [<header>]\n"
                 b"where <zip> is the name of the PkZip file you wish to modify\n"
                 b"If no extension is supplied, then .ZIP is assumed.\n\n"
                 b"If <header> is supplied then no editing is allowed.  Vesker simply\n"
                 b"replaces the current header with the text found in <header>.\n")
        cases = [
            (["a.zip", "note.txt"], 0, note + self.scan_line("a.zip") + b"\n", b""),
            (["a.zip", "a.zip", "note.txt"], 0, note + (self.scan_line("a.zip") + b"\n") * 2, b""),
            ([], 1, None, USAGE_HINT),
            (["*.none", "note.txt"], 1, note + b"No match found to " + self.path("*.none").encode() + b"\n",
             b"vesker: " + self.path("*.none").encode() + b": no match\n"),
            (["a.zip", "missing.zip", "note.txt"], 2,
             note + self.scan_line("a.zip") + b"\n" + self.scan_line("missing.zip", b"\nERROR (#2) Opening file.\n"),
             b"vesker: " + self.path("missing.zip").encode() + b": No such file or directory\n"),
            (["plain.zip", "a.zip", "note.txt"], 3,
             note + self.scan_line("plain.zip", b"Unable to find comment.\n") + self.scan_line("a.zip") + b"\n",
             b"vesker: " + self.path("plain.zip").encode() + b": no end record found\n"),
        ]
        for args, code, tail, err in cases:
            with self.subTest(args=args):
                got_code, out, got_err = run_with_stderr(args, self.dir)
                self.assertEqual(got_code, code, out)
                if tail is None:
                    self.assertEqual(b"\n".join(out.split(b"\n")[4:]), usage)
                else:
                    self.assertEqual(after_notice(out), tail)
                if err is not None:
                    self.assertEqual(got_err, err)
        self.assertEqual(self.read("plain.zip"), b"not an archive")

    def test_a_break_is_255(self):
        self.archive("a.zip")
        os.mkfifo(self.path("note.fifo"))
        child = subprocess.Popen([VESKER, "a.zip", "a.zip", "note.fifo"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = read_until(child.stdout, b"Reading header file")
        child.send_signal(signal.SIGINT)
        rest, err = child.communicate(timeout=10)
        self.assertEqual(child.returncode, 255, out + rest)
        self.assertEqual(after_notice(out + rest),
                         b"Reading header file " + self.path("note.fifo").encode() + b"\n^C\n")
        self.assertEqual(err, b"vesker: interrupted\n")
        self.assert_unchanged("a.zip")


def readme_recipe(marker):
    """The README's command line that holds `marker`, as it stands there."""
    with open(README, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if marker in line]
    if len(lines) != 1:
        raise AssertionError("README.md holds %d lines with %r" % (len(lines), marker))
    return lines[0]


@unittest.skipUnless(have("bash") and have("find"), "bash or find is not installed: the recipes are not run")
class ReadmeRecipes(CommandLineTest):
    """A tree of archives in directories, names with blanks and line ends
    among them, a name that is also a pattern beside a file it matches, and
    a file that is not an archive."""

    def make_tree(self):
        names = ["dist/top.zip", "dist/with space.zip", "dist/new\nline.zip", "dist/v?.zip", "dist/v1.zip"]
        names += ["dist/%s/r%03d.zip" % (branch, n) for branch in ("x", "y/z") for n in range(70)]
        for name in names:
            self.archive(name)
        self.write("dist/readme.txt", b"not an archive")
        return names

    def test_stamping_a_whole_tree(self):
        names = self.make_tree()
        result = self.bash(readme_recipe("-exec sh -c 'vesker"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(self.scanned(result.stdout)), len(names))
        self.assert_stamped(*names)
        self.assertEqual(self.read("dist/readme.txt"), b"not an archive")

    @unittest.skipUnless(have("xargs"), "xargs is not installed: its recipe is not run")
    def test_spreading_the_work_with_xargs(self):
        names = self.make_tree()
        recipe = readme_recipe("| xargs -0")
        self.assertRegex(recipe, r"-P \d")
        result = self.bash(recipe)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.count(b"Updating  \n"), len(names))
        self.assert_stamped(*names)
        # A tree without archives runs nothing, least of all the editor.
        os.makedirs(self.path("empty/dist"))
        self.write("empty/note.txt", NOTE)
        result = self.bash("cd empty && " + recipe)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    @unittest.skipUnless(have("xargs"), "xargs is not installed: its recipe is not run")
    def test_overlapping_runs_of_the_recipe(self):
        # Two runs over the same tree at once: the lock keeps each update
        # whole, so every archive ends with exactly the one new comment.
        names = self.make_tree()
        recipe = readme_recipe("| xargs -0")
        result = self.bash("(%s) & first=$!; (%s) & second=$!; wait $first && wait $second" % (recipe, recipe),
                           timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # A run that waits for a lock shows its "Scanning" part of a line
        # while it waits, so the other run's lines may come in behind it.
        self.assertEqual(result.stdout.count(b"Scanning "), 2 * len(names))
        self.assertEqual(result.stdout.count(b"Updating  \n"), 2 * len(names))
        self.assert_stamped(*names)


if __name__ == "__main__":
    unittest.main()
