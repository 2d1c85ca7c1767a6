/*
 * Writes files into a temporary directory and reads them back, either into a grid of ten rows and
 * 80 columns or, byte for byte, into a Comment. A test names its input with UseHeader or UseName,
 * which set name_, and then calls Read() for the bare result or the reader itself for the whole
 * outcome with its failure, cuts and eleventh_line. Lines and encoding land in grid_, which every
 * read within one test shares. The cases cover line ends, cuts at 80 columns or 320 bytes, refusal
 * of files that are not text, and the choice of encoding.
 */
#include "text/header_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/console/console_memory.h"
#include "support/test_files.h"
#include "text/comment_text.h"
#include "text/line_grid.h"

namespace {

// The first bytes of the ZIP records that a header file must not start with.
constexpr ArchiveStart kArchiveStarts[] = {
    {'P', 'K', 3, 4}, {'P', 'K', 5, 6}, {'P', 'K', 7, 8}, {'P', 'K', 6, 6}};

// Counts bytes, so it suits text of one byte per column. The text must not exceed 80 bytes: the
// subtraction is unsigned, and 81 would wrap to a huge count that std::string refuses with an
// exception.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class HeaderFileTest : public ::testing::Test {
 protected:
  // Gives each test a fresh screen, so a row found blank after a read shows that the read wrote
  // nothing there.
  void SetUp() override { ResetScreen(); }

  // Each call writes the same note.txt, so a test can try several contents in turn, each taking
  // the place of the one before.
  void UseHeader(const std::string& content) {
    name_ = directory_.File("note.txt");
    WriteFileText(name_, content);
    UseName(name_);
  }
  // Only points at a path and creates nothing, which the tests on a missing file, a directory and
  // /proc need.
  void UseName(const std::string& name) { name_ = name; }
  // Keeps just the result and drops the failure, cuts and eleventh_line; tests that check those
  // call ReadHeaderFile directly. The lines and the encoding stay behind in grid_.
  HeaderFileResult Read() { return ReadHeaderFile(PathName(name_), kArchiveStarts, grid_).result; }
  // Rows count from 1. The string is a full row with its padding, hence the comparisons with
  // Padded or PaddedTo.
  std::string Line(int n) const { return std::string(grid_[n].view()); }

  TemporaryDirectory directory_;
  std::string name_;
  // New for each test but kept between reads inside one, so a second read has to replace the rows
  // of the first.
  LineGrid grid_;
};

}  // namespace

TEST_F(HeaderFileTest, ReadsLinesIntoTheGrid) {
  // Leading blanks stay, the 100 characters of the third line are cut to 80, and the last line
  // counts although nothing ends it.
  UseHeader("  first  \r\nsecond\r\n" + std::string(100, 'x') + "\r\nlast without end");
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  EXPECT_EQ(Line(1), Padded("  first  "));
  EXPECT_EQ(Line(2), Padded("second"));
  EXPECT_EQ(Line(3), std::string(80, 'x'));
  EXPECT_EQ(Line(4), Padded("last without end"));
  EXPECT_EQ(Line(5), Padded(""));
  EXPECT_EQ(RowText(1), "");  // the run reports what it reads
}

TEST_F(HeaderFileTest, EmptyFileGivesBlankLines) {
  UseHeader("");
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Line(n), Padded(""));
}

// Only CR followed directly by LF is a single line end. In "one\n\rtwo" the LF ends "one" and the
// CR then ends an empty line, so "two" lands on row 3.
TEST_F(HeaderFileTest, LinesEndAtLfCrOrBoth) {
  struct Case {
    const char* what;
    std::string text;
    // The closing "" in each list checks that the row behind the last line is blank.
    std::vector<std::string> lines;
  } cases[] = {
      {"LF", "one\ntwo\nthree\n", {"one", "two", "three", ""}},
      {"CR", "one\rtwo\r", {"one", "two", ""}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two", ""}},
      {"LF CR", "one\n\rtwo", {"one", "", "two", ""}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d", ""}},
      {"long lines with LF",
       std::string(30, 'x') + "\n" + std::string(30, 'y') + "\n" + std::string(30, 'z') + "\n",
       {std::string(30, 'x'), std::string(30, 'y'), std::string(30, 'z'), ""}},
  };
  for (const Case& c : cases) {
    UseHeader(c.text);
    EXPECT_EQ(Read(), HeaderFileResult::kRead);
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
      EXPECT_EQ(Line(static_cast<int>(n) + 1), Padded(c.lines[n])) << c.what << " line " << n + 1;
    }
  }
}

// Ctrl-Z (0x1A) ends the text. The two lines behind it would be the eleventh and twelfth, yet the
// read succeeds because they are not counted.
TEST_F(HeaderFileTest, TenLinesAndCtrlZ) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
  UseHeader(ten +
            "\x1a"
            "more text\r\nand more\r\n");
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  EXPECT_EQ(Line(10), Padded("line 10"));
  UseHeader(ten);
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  EXPECT_EQ(Line(1), Padded("line 1"));
}

// A line end closes a line and does not open the next: ten ends make ten lines, and an eleventh
// end directly behind them makes an empty eleventh line, which is already too many.
TEST_F(HeaderFileTest, AnEleventhLineIsTooMany) {
  for (const char* end : {"\r\n", "\n"}) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += std::string("line") + end;
    UseHeader(ten);
    EXPECT_EQ(Read(), HeaderFileResult::kRead);  // ten lines fit
    UseHeader(ten + end);
    EXPECT_EQ(Read(), HeaderFileResult::kTooManyLines);
  }
}

TEST_F(HeaderFileTest, UnopenableFileIsHandedUp) {
  UseName(directory_.File("missing.txt"));
  HeaderFileOutcome missing = ReadHeaderFile(PathName(name_), kArchiveStarts, grid_);
  EXPECT_EQ(missing.result, HeaderFileResult::kOpenFailed);
  EXPECT_EQ(missing.failure.status, 2);
  EXPECT_EQ(missing.failure.error, ENOENT);
  // A directory does exist, but it too is reported as a failed open and not as a failed read; its
  // status 5 tells it from the 2 of a missing file.
  UseName(directory_.path());
  HeaderFileOutcome directory = ReadHeaderFile(PathName(name_), kArchiveStarts, grid_);
  EXPECT_EQ(directory.result, HeaderFileResult::kOpenFailed);
  EXPECT_EQ(directory.failure.status, 5);
}

// Reading /proc/self/mem at offset 0 fails with an I/O error, which stands in
// for a disk that fails part-way through the file.
TEST_F(HeaderFileTest, ReadFailureStopsTheReadAtOnce) {
  // UseName and not UseHeader, since nothing may be written to this path.
  UseName("/proc/self/mem");
  HeaderFileOutcome outcome = ReadHeaderFile(PathName(name_), kArchiveStarts, grid_);
  // The open itself succeeds here, so the result has to be kReadFailed and not kOpenFailed.
  EXPECT_EQ(outcome.result, HeaderFileResult::kReadFailed);
  EXPECT_EQ(outcome.failure.status, 162);
  EXPECT_EQ(outcome.failure.error, EIO);
}

namespace {

std::string Times(int n, const std::string& text) {
  std::string all;
  for (int i = 0; i < n; ++i) all += text;
  return all;
}

// The line padded with blanks to 80 columns of the given width.
std::string PaddedTo(const std::string& text, int columns) {
  // Takes columns because bytes would mislead: forty wide characters are 120 bytes but 80 columns
  // and need no padding. Columns must not exceed 80, or the cast turns a negative number into a
  // huge count.
  return text + std::string(static_cast<std::size_t>(80 - columns), ' ');
}

}  // namespace

// Each case is a whole header file; `line` is what line 1 keeps (before its
// padding), `columns` how many columns that takes.
TEST_F(HeaderFileTest, LinesAreCutToColumnsNeverInsideACharacter) {
  // Fills 79 columns so that the next character decides. A two-byte letter of one column still
  // fits and ends at 80; a wide one would end at 81, so it is dropped whole and one blank pads the
  // row.
  const std::string x79(79, 'x');
  const std::string e_acute = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const std::string box = "\xe2\x95\x90";   // ═
  const std::string wide = "\xe4\xb8\xad";  // 中
  // Four bytes and two columns, so forty of them fill the row with only 160 bytes.
  const std::string emoji = "\xf0\x9f\x98\x80";
  // Two bytes and no column of its own, so marks never reach the column limit and the limit of 320
  // bytes stops them: "a" and 159 marks take 1 + 2 * 159 = 319 bytes, and one more mark would make
  // 321.
  const std::string mark = "\xcc\x81";  // U+0301
  struct Case {
    const char* what;
    std::string file;
    std::string line;
    // In code page 437 each byte takes one column, so a mark and "a" count as 3 there, while the
    // same mark behind an "e" in UTF-8 adds nothing.
    int columns;
    // Decided over the whole file and not line by line. In the case with \xe9 on the second line,
    // the first line alone would be valid UTF-8, but its two bytes count as two columns because
    // the file is code page 437.
    TextEncoding encoding;
  } cases[] = {
      {"ASCII", "plain", "plain", 5, TextEncoding::kUtf8},
      {"80 ASCII and more", std::string(90, 'a'), std::string(80, 'a'), 80, TextEncoding::kUtf8},
      {"two-byte letter at column 80", x79 + e_acute + "tail", x79 + e_acute, 80,
       TextEncoding::kUtf8},
      {"three bytes, one column", Times(81, euro), Times(80, euro), 80, TextEncoding::kUtf8},
      {"box drawing", Times(90, box), Times(80, box), 80, TextEncoding::kUtf8},
      {"thirty wide characters", Times(30, wide), Times(30, wide), 60, TextEncoding::kUtf8},
      {"wide characters to column 80", Times(41, wide), Times(40, wide), 80, TextEncoding::kUtf8},
      {"emoji", Times(41, emoji), Times(40, emoji), 80, TextEncoding::kUtf8},
      {"a wide character would end at column 81", x79 + wide + "x", x79, 79, TextEncoding::kUtf8},
      {"a mark on column 80", x79 + "e" + mark + "more", x79 + "e" + mark, 80, TextEncoding::kUtf8},
      {"a mark at the start is code page 437", mark + "a", mark + "a", 3,
       TextEncoding::kCodePage437},
      {"a C1 control is code page 437", "x\xc2\x85y", "x\xc2\x85y", 4, TextEncoding::kCodePage437},
      {"width -1 takes one column", "x\xcd\xb8y", "x\xcd\xb8y", 3, TextEncoding::kUtf8},
      {"marks up to byte 320", "a" + Times(200, mark), "a" + Times(159, mark), 1,
       TextEncoding::kUtf8},
      {"a lone \\xc3", x79 + "\xc3", x79 + "\xc3", 80, TextEncoding::kCodePage437},
      {"an overlong form", "\xc0\xaf" + std::string(90, 'y'), "\xc0\xaf" + std::string(78, 'y'), 80,
       TextEncoding::kCodePage437},
      {"a surrogate", "\xed\xa0\x80z", "\xed\xa0\x80z", 4, TextEncoding::kCodePage437},
      {"code page 437 box drawing", "\xc9\xcd\xbb", "\xc9\xcd\xbb", 3, TextEncoding::kCodePage437},
      {"one bad byte anywhere makes all of it code page 437", e_acute + "\n\xe9", e_acute, 2,
       TextEncoding::kCodePage437},
      {"bytes past 320 are validated too", std::string(330, 'a') + "\xc3\n" + e_acute,
       std::string(80, 'a'), 80, TextEncoding::kCodePage437},
  };
  for (const Case& c : cases) {
    UseHeader(c.file);
    EXPECT_EQ(Read(), HeaderFileResult::kRead);
    EXPECT_EQ(Line(1), PaddedTo(c.line, c.columns)) << c.what;
    EXPECT_EQ(grid_.encoding, c.encoding) << c.what;
  }
}

// The first line has 400 bytes, more than a row holds. The reader has to skip what is left of it
// up to its line end, or the rest would spill into row 2. The 100 wide characters likewise shrink
// to 40, and "third" still gets its own row.
TEST_F(HeaderFileTest, LongUtf8LinesKeepTheLinesAfterThem) {
  UseHeader(Times(200, "\xc3\xa9") + "\r\nsecond\n" + Times(100, "\xe4\xb8\xad") + "\rthird");
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  EXPECT_EQ(Line(1), Times(80, "\xc3\xa9"));
  EXPECT_EQ(Line(2), Padded("second"));
  EXPECT_EQ(Line(3), Times(40, "\xe4\xb8\xad"));
  EXPECT_EQ(Line(4), Padded("third"));
}

// The start of an archive outranks a NUL: the first case holds both and must give kZipArchive. A
// NUL in turn outranks the line count, as the last case gives kNotText and not kTooManyLines. A
// NUL also counts far beyond the 80 columns that are kept, here behind 40000 characters.
TEST_F(HeaderFileTest, FileThatIsNotTextIsRefused) {
  struct Case {
    const char* what;
    // Built with explicit lengths where a NUL occurs, since a plain literal would end at it.
    std::string file;
    bool archive;
  } cases[] = {
      {"local file header", std::string("PK\x03\x04\x14\x00", 6), true},
      {"end record", std::string("PK\x05\x06", 4) + std::string(18, 'z'), true},
      {"spanning marker", std::string("PK\x07\x08rest", 8), true},
      {"zip64 end record", std::string("PK\x06\x06", 4), true},
      {"NUL at the start", std::string("\0text", 5), false},
      {"NUL in the middle", std::string("line one\r\nline\0two", 18), false},
      {"NUL past the first block", std::string(40000, 'x') + std::string("\0", 1), false},
      {"NUL first on an eleventh line", Times(10, "line\n") + std::string("\0", 1), false},
  };
  for (const Case& c : cases) {
    UseHeader(c.file);
    EXPECT_EQ(Read(), c.archive ? HeaderFileResult::kZipArchive : HeaderFileResult::kNotText)
        << c.what;
  }
}

// High bytes alone do not make a file binary, and "PK" alone does not make it an archive, as
// "PKZIP" goes on with a letter where a record has its type bytes. NULs behind a Ctrl-Z are no
// longer part of the text.
TEST_F(HeaderFileTest, TextIsNotRefused) {
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"code page 437 art", "\xc9\xcd\xcd\xbb\r\n\xba  \xba\r\n\xc8\xcd\xcd\xbc\r\n"},
      {"UTF-8",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe6\x97\xa5\xe6\x9c\xac\n"},
      {"empty", ""},
      {"PK as text", "PKZIP notes\r\n"},
      {"NUL behind the Ctrl-Z", std::string("text\x1a\0\0", 7)},
  };
  for (const Case& c : cases) {
    ResetScreen();
    UseHeader(c.file);
    EXPECT_EQ(Read(), HeaderFileResult::kRead) << c.what;
  }
  // Looks at what the last case left in the grid, so that case has to stay last.
  EXPECT_EQ(Line(1), Padded("text"));
}

TEST_F(HeaderFileTest, ByteOrderMarkIsDropped) {
  // The literal is split because the "f" of "first" is a hex digit and would be read as part of
  // the escape \xBF.
  UseHeader("\xEF\xBB\xBF" + std::string("first\r\nsecond"));
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  EXPECT_EQ(Line(1), Padded("first"));
  EXPECT_EQ(grid_.encoding, TextEncoding::kUtf8);
  UseHeader("first\r\n\xEF\xBB\xBFsecond");  // only in front of the text
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  // Further on, the mark is kept like any other character and takes one column, which with the six
  // of "second" makes 7.
  EXPECT_EQ(Line(2), PaddedTo("\xEF\xBB\xBFsecond", 7));
}

// What each line lost, blanks aside: the run names every line that was cut.
TEST_F(HeaderFileTest, CutsAreToldByLine) {
  const std::string wide = "\xe4\xb8\xad";  // 中, two columns
  // Eighty of these fill 80 columns and 320 bytes at once; for the 81st the test expects the byte
  // limit to be named, not the columns.
  std::string bold_a = "\xf0\x9d\x90\x80";  // four bytes, one column
  std::string text = std::string(81, 'a') + "\n" + std::string(80, 'b') + std::string(30, ' ') +
                     "\n" + Times(81, bold_a) + "\n" + Times(41, wide) + "\nshort\n";
  UseHeader(text);
  HeaderFileOutcome outcome = ReadHeaderFile(PathName(name_), kArchiveStarts, grid_);
  ASSERT_EQ(outcome.result, HeaderFileResult::kRead);
  // The cuts are indexed from 1, like the rows of the grid.
  EXPECT_EQ(outcome.cuts[1], LineCut::kAtColumns);
  EXPECT_EQ(outcome.cuts[2], LineCut::kWhole);  // only blanks went
  EXPECT_EQ(outcome.cuts[3], LineCut::kAtBytes);
  // 41 wide characters need 82 columns but only 123 bytes, so here the columns are the limit.
  EXPECT_EQ(outcome.cuts[4], LineCut::kAtColumns);
  EXPECT_EQ(outcome.cuts[5], LineCut::kWhole);
}

TEST_F(HeaderFileTest, TheEleventhLineIsToldWhereItStarts) {
  UseHeader(Times(10, "line\r\n") + "eleven");
  HeaderFileOutcome outcome = ReadHeaderFile(PathName(name_), kArchiveStarts, grid_);
  EXPECT_EQ(outcome.result, HeaderFileResult::kTooManyLines);
  // A byte offset from 0: ten lines of four letters with CR LF take 10 * 6 = 60 bytes, so "eleven"
  // starts at 60.
  EXPECT_EQ(outcome.eleventh_line, 60u);
}

TEST_F(HeaderFileTest, TextPastOneMibIsRefused) {
  // The limit is inclusive, and a single line may use all of it although only 80 columns are kept.
  UseHeader(std::string(kLongestHeaderText, 'x'));
  EXPECT_EQ(Read(), HeaderFileResult::kRead);
  // The limit holds for the whole text: neither line exceeds it alone, but together they do.
  UseHeader(std::string(kLongestHeaderText / 2, 'x') + "\n" + std::string(kLongestHeaderText, 'y'));
  EXPECT_EQ(Read(), HeaderFileResult::kTooLong);
}

TEST_F(HeaderFileTest, ReadExactlyEveryByteIsKept) {
  static Comment comment;
  // Holds what the grid reader would drop, refuse or stop at: a byte order mark, a NUL and a
  // Ctrl-Z. It also has record bytes away from the start, which do not make it an archive. The
  // length 20 carries the literal past its NUL.
  std::string bytes("\xEF\xBB\xBF\0line\nPK\x05\x06\r\x1a more", 20);
  UseHeader(bytes);
  EXPECT_EQ(ReadExactHeaderFile(PathName(name_), kArchiveStarts, comment).result,
            HeaderFileResult::kRead);
  EXPECT_EQ(comment.text(), bytes);
  // 65535 is the largest length accepted, and NULs are no reason to refuse here. One byte more
  // gives kTooLong.
  UseHeader(std::string(65535, '\0'));
  EXPECT_EQ(ReadExactHeaderFile(PathName(name_), kArchiveStarts, comment).result,
            HeaderFileResult::kRead);
  EXPECT_EQ(comment.length, 65535u);
  UseHeader(std::string(65536, 'x'));
  EXPECT_EQ(ReadExactHeaderFile(PathName(name_), kArchiveStarts, comment).result,
            HeaderFileResult::kTooLong);
  // An archive is refused in this mode too, so reading exactly does not switch that check off.
  UseHeader(std::string("PK\x03\x04 an archive", 15));
  EXPECT_EQ(ReadExactHeaderFile(PathName(name_), kArchiveStarts, comment).result,
            HeaderFileResult::kZipArchive);
}

// The user's word decides the encoding; UTF-8 chosen for a text that is
// not valid UTF-8 refuses it, also read exactly.
TEST_F(HeaderFileTest, TheEncodingChosenDecides) {
  const std::string art = "\xdf\xb0\xdf\xb0";  // ▀░▀░, and valid UTF-8
  const std::string menu = "\xc4\xb3 menu";    // ─│ menu, and valid UTF-8 without a sign
  const std::string latin = "caf\xe9";         // code page 437, not UTF-8
  struct Case {
    std::string text;
    EncodingChoice choice;
    // Expected of both readers, so the grid and the exact read must agree on what they refuse.
    HeaderFileResult result;
    // Compared only after a successful read; in the kNotUtf8 rows it is not looked at.
    TextEncoding encoding;
  } cases[] = {
      {menu, EncodingChoice::kGuess, HeaderFileResult::kRead, TextEncoding::kUtf8},
      {menu, EncodingChoice::kCodePage437, HeaderFileResult::kRead, TextEncoding::kCodePage437},
      {art, EncodingChoice::kGuess, HeaderFileResult::kRead, TextEncoding::kCodePage437},
      {art, EncodingChoice::kUtf8, HeaderFileResult::kRead, TextEncoding::kUtf8},
      {latin, EncodingChoice::kGuess, HeaderFileResult::kRead, TextEncoding::kCodePage437},
      {latin, EncodingChoice::kCodePage437, HeaderFileResult::kRead, TextEncoding::kCodePage437},
      {latin, EncodingChoice::kUtf8, HeaderFileResult::kNotUtf8, TextEncoding::kUtf8},
      {"plain\n" + latin, EncodingChoice::kUtf8, HeaderFileResult::kNotUtf8, TextEncoding::kUtf8},
  };
  static Comment comment;
  for (const Case& c : cases) {
    UseHeader(c.text);
    // Resets what the case before left, so an expected kCodePage437 can only come from this read.
    grid_.encoding = TextEncoding::kUtf8;
    EXPECT_EQ(ReadHeaderFile(PathName(name_), kArchiveStarts, grid_, c.choice).result, c.result)
        << c.text;
    if (c.result == HeaderFileResult::kRead) {
      EXPECT_EQ(grid_.encoding, c.encoding) << c.text;
      // The grid keeps the bytes as they were in the file, without converting them. Only the front
      // is compared, because the padding depends on the encoding; this works as long as each text
      // that is read has a single line.
      EXPECT_EQ(Line(1).substr(0, c.text.size()), c.text);
    }
    EXPECT_EQ(ReadExactHeaderFile(PathName(name_), kArchiveStarts, comment, c.choice).result,
              c.result)
        << c.text;
  }
}
