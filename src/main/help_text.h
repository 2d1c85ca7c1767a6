// The texts the program shows of itself: the banner, the usage and --help.
#pragma once

// One string per output line, without a line end, so whoever prints the array must add it. The
// array's length comes from the initialisers. A comma left out between two lines still compiles,
// but joins them into one.
inline constexpr const char* kBanner[] = {
    "Vesker 1.0 - sets the comment of ZIP archives in place",
    "  Edits one archive's comment, or stamps many with the text of a file.",
};

// Goes with RunMode::kUsage, which ParseCommandLine gives when no argument is left after the
// options. With --list, --dry-run or --json it refuses instead, so that this text does not mix
// with data on stdout. An empty string makes a blank line.
inline constexpr const char* kUsage[] = {
    "ERROR:  Syntax for Vesker is:",
    "          VESKER <zip> [<header>]",
    "where <zip> is the name of the PkZip file you wish to modify",
    "If no extension is supplied, then .ZIP is assumed.",
    "",
    "If <header> is supplied then no editing is allowed.  Vesker simply",
    "replaces the current header with the text found in <header>.",
};

// Goes with RunMode::kHelp; the hint that RefuseCommandLine prints also sends users here. The text
// repeats by hand what other code decides: the last of several arguments as HEADER comes from
// TakeArguments, ten lines of 80 columns from the grid, so a change there needs one here. The
// options shown are a selection of those in kOptions, and the last line points to the manual for
// the rest.
inline constexpr const char* kHelp[] = {
    "Usage: vesker ARCHIVE",
    "       vesker ARCHIVE... HEADER",
    "",
    "Sets the archive comment of ZIP files in place, without rewriting them.",
    "",
    "  vesker ARCHIVE            edit the comment of ARCHIVE in a full-screen editor",
    "  vesker ARCHIVE... HEADER  make the text of the file HEADER the comment of",
    "                            each ARCHIVE, in the order given",
    "",
    "The last of two or more arguments is always HEADER. An ARCHIVE may be a",
    "'PATTERN', quoted so that the shell leaves it: * any run of characters, ? one",
    "character, over the names of one directory, letter case ignored; its matches",
    "are taken in byte order. Unquoted, vesker dist/*.zip note.txt works as well.",
    "A file name without a dot gets \".ZIP\"; one that ends with a dot is taken",
    "without it and gets no extension (release. opens release).",
    "",
    "HEADER holds up to ten lines of text, of which the first 80 columns each are",
    "taken. Text is UTF-8 when it is valid UTF-8, else code page 437; each line is",
    "stored with CR LF. Lines end with LF, CR LF or CR; a Ctrl-Z ends the text.",
    "HEADER may be a pipe, a FIFO or a device (/dev/stdin, <(command)); an empty",
    "one, such as /dev/null, clears the comment. It is read once, before any",
    "archive; a ZIP archive or a file with a NUL byte is refused as not text.",
    "",
    "Exit codes: 0 done, every archive got its comment (or the editor was left);",
    "1 no arguments, or a pattern without a match; 2 an error; 3 done, but an",
    "archive without a readable comment was reported and left alone;",
    "255 interrupted. A failure ends the run at its turn: archives before it",
    "keep their new comments. An error also says its reason on stderr, as",
    "vesker: NAME: REASON; so does a run that waits for another run's lock.",
    "",
    "  --sync       with HEADER: every comment written is on the disk, safe from a",
    "               power failure, when the run ends (slower: barriers)",
    "  -h, --help   show this text",
    "  --version    show the version",
    "",
    "See man vesker for the editor's keys and all the details.",
};
