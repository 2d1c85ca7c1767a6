#include "text/header_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console_memory.h"
#include "platform/process.h"
#include "support/test_files.h"
#include "text/line_grid.h"

namespace {

std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

class HeaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreen(); }

  void UseHeader(const std::string& content) {
    name_ = directory_.File("note.txt");
    WriteFileText(name_, content);
    UseName(name_);
  }
  void UseName(const std::string& name) {
    name_ = name;
    args_[0] = const_cast<char*>("vesker");
    args_[1] = const_cast<char*>("a.zip");
    args_[2] = name_.data();
    StartProgram(3, args_);
  }
  std::string Line(int n) const { return std::string(LineGrid[n].view()); }

  TemporaryDirectory directory_;
  std::string name_;
  char* args_[3] = {};
};

}  // namespace

TEST_F(HeaderFileTest, ReadsLinesIntoTheGrid) {
  UseHeader("  first  \r\nsecond\r\n" + std::string(100, 'x') + "\r\nlast without end");
  ReadHeaderFile(PathName(name_));
  EXPECT_EQ(Line(1), Padded("  first  "));
  EXPECT_EQ(Line(2), Padded("second"));
  EXPECT_EQ(Line(3), std::string(80, 'x'));
  EXPECT_EQ(Line(4), Padded("last without end"));
  EXPECT_EQ(Line(5), Padded(""));
  EXPECT_EQ(RowText(1), "Reading header file " + name_);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(HeaderFileTest, EmptyFileGivesBlankLines) {
  UseHeader("");
  ReadHeaderFile(PathName(name_));
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Line(n), Padded(""));
}

TEST_F(HeaderFileTest, LinesEndAtLfCrOrBoth) {
  struct Case {
    const char* what;
    std::string text;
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
    ReadHeaderFile(PathName(name_));
    for (std::size_t n = 0; n < c.lines.size(); ++n) {
      EXPECT_EQ(Line(static_cast<int>(n) + 1), Padded(c.lines[n])) << c.what << " line " << n + 1;
    }
  }
}

TEST_F(HeaderFileTest, TenLinesAndCtrlZ) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
  UseHeader(ten +
            "\x1a"
            "more text\r\nand more\r\n");
  ReadHeaderFile(PathName(name_));
  EXPECT_EQ(Line(10), Padded("line 10"));
  UseHeader(ten);
  ReadHeaderFile(PathName(name_));
  EXPECT_EQ(Line(1), Padded("line 1"));
}

TEST_F(HeaderFileTest, EleventhLineEndsTheRun) {
  for (const char* end : {"\r\n", "\n"}) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += std::string("line") + end;
    UseHeader(ten);
    ReadHeaderFile(PathName(name_));  // ten lines fit
    UseHeader(ten + end);
    EXPECT_EXIT(ReadHeaderFile(PathName(name_)), ::testing::ExitedWithCode(2),
                "Too many lines\\.\\.\\.");
  }
}

TEST_F(HeaderFileTest, UnopenableFileEndsTheRun) {
  UseName(directory_.File("missing.txt"));
  EXPECT_EXIT(ReadHeaderFile(PathName(name_)), ::testing::ExitedWithCode(2),
              "Reading header file .*missing.txt\n\nERROR \\(#2\\) Opening file\\.");
  UseName(directory_.path());
  EXPECT_EXIT(ReadHeaderFile(PathName(name_)), ::testing::ExitedWithCode(2),
              "ERROR \\(#5\\) Opening file\\.");
}

// Reading /proc/self/mem at offset 0 fails with an I/O error, which stands in
// for a disk that fails part-way through the file.
TEST_F(HeaderFileTest, ReadFailureEndsTheRunAtOnce) {
  UseName("/proc/self/mem");
  EXPECT_EXIT(ReadHeaderFile(PathName(name_)), ::testing::ExitedWithCode(2),
              "Reading header file /proc/self/mem\n\nERROR \\(#162\\) Reading file\\.\n"
              "vesker: /proc/self/mem: Input/output error\n$");
}
