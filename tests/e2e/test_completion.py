"""The bash completion script, in bash: the completion function is called
with COMP_WORDS and COMP_CWORD set for each position, in a directory that
holds archives, a directory and text files."""

import os
import subprocess
import unittest

from vesker_run import TempDirTest, have

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "vesker.bash-completion")

OPTIONS = {"--help", "-h", "--version", "-l", "--list", "-n", "--dry-run", "--json", "--encoding=cp437",
           "--encoding=utf-8"}

# Calls the function bash would call for `vesker WORDS...` with the cursor on
# word CWORD, and prints what it offers, one NUL-terminated name each.
COMPLETE = r'''
source "$1" || exit 1
COMP_CWORD=$2
shift 2
COMP_WORDS=("$@")
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_vesker
for name in "${COMPREPLY[@]}"; do printf '%s\0' "$name"; done
'''


def bash(script, *args, cwd):
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", *args], cwd=cwd,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return result.stdout


@unittest.skipUnless(have("bash"), "bash is not installed: the completion is not tested")
class Completion(TempDirTest):
    def setUp(self):
        super().setUp()
        os.mkdir(self.path("sub"))
        os.mkdir(self.path("empty"))
        for name in ("notes.zip", "OLD.ZIP", "Mixed.Zip", "notes.txt", "two words.zip",
                     "sub/inner.zip", "sub/inner.txt", "star*.zip"):
            self.write(name, b"")

    def complete(self, cword, *words):
        out = bash(COMPLETE, SCRIPT, str(cword), "vesker", *words, cwd=self.dir)
        names = out.split(b"\0")[:-1]
        self.assertEqual(len(names), len(set(names)), names)
        return {name.decode() for name in names}

    def test_first_argument_archives_directories_and_options(self):
        archives = {"notes.zip", "OLD.ZIP", "Mixed.Zip", "two words.zip", "star*.zip"}
        cases = [
            ("", archives | {"sub", "empty"} | OPTIONS),
            ("n", {"notes.zip"}),
            ("notes.", {"notes.zip"}),
            ("O", {"OLD.ZIP"}),
            ("M", {"Mixed.Zip"}),
            ("two", {"two words.zip"}),
            ("'no", {"notes.zip"}),
            ('"O', {"OLD.ZIP"}),
            ("sub", {"sub"}),
            ("sub/", {"sub/inner.zip"}),
            ("e", {"empty"}),
            ("empty/", set()),
            ("-", OPTIONS),
            ("--", {option for option in OPTIONS if option.startswith("--")}),
            ("--v", {"--version"}),
            ("x", set()),
        ]
        for typed, offered in cases:
            with self.subTest(typed=typed):
                self.assertEqual(self.complete(1, typed), offered)

    def test_second_argument_any_file(self):
        cases = [
            ("", {"notes.zip", "OLD.ZIP", "Mixed.Zip", "notes.txt", "two words.zip", "star*.zip", "sub",
                  "empty"}),
            ("notes.", {"notes.zip", "notes.txt"}),
            ("sub/", {"sub/inner.zip", "sub/inner.txt"}),
            ("-", set()),
        ]
        for first in ("notes.zip", "'*.zip'"):
            for typed, offered in cases:
                with self.subTest(first=first, typed=typed):
                    self.assertEqual(self.complete(2, first, typed), offered)

    def test_later_arguments_any_file(self):
        # Several archives may come before the header: any word after the
        # first may be either.
        for words, offered in ((("notes.zip", "notes.txt", "n"), {"notes.zip", "notes.txt"}),
                               (("a.zip", "b.zip", "notes.txt", "sub/"), {"sub/inner.zip", "sub/inner.txt"}),
                               (("a.zip", "b.zip", "-"), set())):
            with self.subTest(words=words):
                self.assertEqual(self.complete(len(words), *words), offered)

    def test_a_pattern_is_left_as_typed(self):
        # "star*" would complete to the name "star*.zip" if it were taken as a name.
        for typed in ("*.zip", "*", "no?es.zip", "sub/*", "'*.ZIP", "n*", "star*", "sta?"):
            with self.subTest(typed=typed):
                self.assertEqual(self.complete(1, typed), set())
                self.assertEqual(self.complete(2, "notes.zip", typed), set())

    def test_options_before_the_arguments(self):
        archives = {"notes.zip", "OLD.ZIP", "Mixed.Zip", "two words.zip", "star*.zip", "sub", "empty"}
        every_file = archives | {"notes.txt"}
        cases = [
            # Options come first; the first argument is an archive all the same.
            (("-n", ""), archives | OPTIONS),
            (("--json", "-n", "--e"), {"--encoding=cp437", "--encoding=utf-8"}),
            (("-n", "notes.zip", ""), every_file),
            (("-n", "notes.zip", "-"), set()),
            (("--", "-"), set()),
            # --list: archives only, every one of them.
            (("--list", "notes.zip", ""), archives),
            (("-l", "notes.zip", "sub/"), {"sub/inner.zip"}),
            (("--json", "-l", "a.zip", "b.zip", "n"), {"notes.zip"}),
            # --encoding's values, as one word or split at '=' as bash splits it.
            (("--encoding=",), {"--encoding=cp437", "--encoding=utf-8"}),
            (("--encoding=u",), {"--encoding=utf-8"}),
            (("--encoding", "=", ""), {"cp437", "utf-8"}),
            (("--encoding", "=", "c"), {"cp437"}),
            (("--encoding", ""), {"cp437", "utf-8"}),
            (("--encoding", "=", "cp437", "n"), {"notes.zip"}),
            (("--encoding", "utf-8", "-l", "x.zip", "O"), {"OLD.ZIP"}),
        ]
        for words, offered in cases:
            with self.subTest(words=words):
                self.assertEqual(self.complete(len(words), *words), offered)

    def test_registered_for_vesker_without_a_fallback(self):
        # Falling back to bash's own completion (-o default, -o bashdefault)
        # would expand a pattern that the function leaves alone.
        out = bash('source "$1" && complete -p vesker', SCRIPT, cwd=self.dir)
        self.assertEqual(out, b"complete -F _vesker vesker\n")


if __name__ == "__main__":
    unittest.main()
