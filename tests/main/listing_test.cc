/*
 * Checks the data written by listings, JSON errors and JSON dry runs, and the words a plain dry
 * run puts on the screen. A test fills the shared archive and comment, calls a writer, and
 * compares what the in-memory console gathered: DataWritten for data, ScreenText for messages.
 * Output adds up over several calls until ResetScreen empties it, so a test either resets between
 * calls or expects all the objects in a row.
 */
#include "main/listing.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/console/console_memory.h"

namespace {

// Shared by all the tests here. SetUp restores the signature and empties both comments; a test
// that changes another field has to put it back itself.
OpenArchive TheArchive;
Comment TheComment;

// The text has to fit into bytes. No terminating zero is written and older bytes behind the new
// length stay, so the length alone says where the comment ends.
void SetComment(Comment& comment, const std::string& text) {
  comment.length = text.size();
  text.copy(reinterpret_cast<char*>(comment.bytes.data()), text.size());
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    TheArchive.signature = ArchiveSignature::kNone;
    SetComment(TheArchive.stored, "");
    SetComment(TheComment, "");
  }

  // Resets first, so the result holds this listing only. The signature is left as it is, which
  // lets a test set it between two calls.
  static std::string Listed(const std::string& comment, const RunOptions& options) {
    ResetScreen();
    SetComment(TheArchive.stored, comment);
    ListArchive("/d/a.zip", TheArchive, options);
    return DataWritten();
  }
};

RunOptions Json(EncodingChoice encoding = EncodingChoice::kGuess) {
  RunOptions options;
  options.json = true;
  options.encoding = encoding;
  return options;
}

RunOptions Encoded(EncodingChoice encoding) {
  RunOptions options;
  options.encoding = encoding;
  return options;
}

}  // namespace

// The name on a line of its own, then the comment's lines as stored, each
// indented; the encoding as chosen, the guess by default.
TEST_F(ListingTest, ListsTheNameAndTheCommentsLines) {
  // The guess takes valid UTF-8 as such and passes these bytes through, while code page 437 turns
  // each of the four high bytes into a box character. The byte E9 at the end of "caf" is not valid
  // UTF-8: the guess falls back to code page 437 and gives a theta, but a forced UTF-8 gives the
  // replacement character.
  const std::string menu = "\xc4\xb3 menu \xcd\xbb";  // valid UTF-8, and code page 437 art
  struct Case {
    std::string comment;
    EncodingChoice choice;
    // What follows the name's line. A final line break adds no empty line: "one\r\ntwo\r\n" lists
    // two lines, as "one\ntwo" does.
    std::string listed;
  } cases[] = {
      {"", EncodingChoice::kGuess, "  (no comment)\n"},
      {"one\r\ntwo\r\n", EncodingChoice::kGuess, "  one\n  two\n"},
      {"one\ntwo", EncodingChoice::kGuess, "  one\n  two\n"},
      {menu, EncodingChoice::kGuess, "  \xc4\xb3 menu \xcd\xbb\n"},
      {menu, EncodingChoice::kCodePage437, "  \u2500\u2502 menu \u2550\u2557\n"},
      {"caf\xe9", EncodingChoice::kUtf8, "  caf\ufffd\n"},
      {"caf\xe9", EncodingChoice::kGuess, "  caf\u0398\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Listed(c.comment, Encoded(c.choice)), "/d/a.zip\n" + c.listed) << c.comment;
  }
  EXPECT_EQ(ScreenText(), "");  // data only, no message
}

TEST_F(ListingTest, JsonObjectOfAListing) {
  // C9 before a quote is not valid UTF-8, so the guess is code page 437, where 01 is a smiling
  // face; CR and LF stay line breaks. The count is of stored bytes: three letters, CR, LF, 01, C9
  // and the quote make 8.
  EXPECT_EQ(Listed("one\r\n\x01\xc9\"", Json()),
            "{\"archive\":\"/d/a.zip\",\"comment\":\"one\\r\\n\u263a\u2554\\\"\","
            "\"encoding\":\"cp437\",\"bytes\":8}\n");
  EXPECT_EQ(Listed("", Json()),
            "{\"archive\":\"/d/a.zip\",\"comment\":\"\",\"encoding\":\"utf-8\",\"bytes\":0}\n");
  EXPECT_EQ(Listed("\xc4\xb3", Json(EncodingChoice::kCodePage437)),
            "{\"archive\":\"/d/a.zip\",\"comment\":\"\u2500\u2502\",\"encoding\":\"cp437\","
            "\"bytes\":2}\n");
  // The "signed" member appears only for an archive with a signature, as the objects above show.
  TheArchive.signature = ArchiveSignature::kApkSigningBlock;
  EXPECT_EQ(Listed("x", Json()),
            "{\"archive\":\"/d/a.zip\",\"comment\":\"x\",\"encoding\":\"utf-8\",\"bytes\":1,"
            "\"signed\":\"apk\"}\n");
  TheArchive.signature = ArchiveSignature::kWholeFileSignature;
  EXPECT_EQ(Listed("x", Json()),
            "{\"archive\":\"/d/a.zip\",\"comment\":\"x\",\"encoding\":\"utf-8\",\"bytes\":1,"
            "\"signed\":\"whole-file\"}\n");
}

// A name is escaped like any string; one that is not valid UTF-8 also
// keeps its bytes exactly.
TEST_F(ListingTest, JsonNames) {
  WriteJsonError("/d/two words\n.zip", "no end record found");
  EXPECT_EQ(DataWritten(),
            "{\"archive\":\"/d/two words\\n.zip\",\"error\":\"no end record found\"}\n");
  ResetScreen();
  // FF is never valid, and C3 needs a continuation byte but meets a dot, so each becomes one
  // replacement character. The array gives the name's bytes in decimal.
  WriteJsonError("/\xff\xc3.zip", "Permission denied");
  EXPECT_EQ(DataWritten(),
            "{\"archive\":\"/\ufffd\ufffd.zip\",\"archive_bytes\":[47,255,195,46,122,105,112],"
            "\"error\":\"Permission denied\"}\n");
}

TEST_F(ListingTest, JsonObjectOfADryRun) {
  SetComment(TheArchive.stored, "old");
  SetComment(TheComment, "new\r\n");
  // The result is the caller's word and is not worked out from the comments: the next call says
  // unchanged although "old" and "new" differ. The encoding and the 3 bytes describe the stored
  // comment, and a reason is written only when one is passed.
  WriteJsonDryRun("a.zip", TheArchive, TheComment, EncodingChoice::kGuess,
                  DryRunResult::kWouldUpdate);
  WriteJsonDryRun("a.zip", TheArchive, TheComment, EncodingChoice::kGuess,
                  DryRunResult::kUnchanged);
  WriteJsonDryRun("a.zip", TheArchive, TheComment, EncodingChoice::kGuess, DryRunResult::kLeftAlone,
                  "3 bytes follow the comment");
  const std::string object =
      "{\"archive\":\"a.zip\",\"comment\":\"old\",\"encoding\":\"utf-8\",\"bytes\":3,"
      "\"new_comment\":\"new\\r\\n\",\"result\":";
  EXPECT_EQ(DataWritten(), object + "\"would update\"}\n" + object + "\"unchanged\"}\n" + object +
                               "\"left alone\",\"reason\":\"3 bytes follow the comment\"}\n");
}

// The dry run's word where the real run says "Updating"; with --json the
// console is muted and the object tells it.
TEST_F(ListingTest, DryRunSaysWhatTheWriteWouldDo) {
  // The defaults leave --json off, so the words go to the screen and no data is written.
  RunOptions options;
  SetComment(TheArchive.stored, "same");
  SetComment(TheComment, "same");
  ReportDryRun("a.zip", TheArchive, TheComment, options);
  SetComment(TheComment, "other");
  ReportDryRun("a.zip", TheArchive, TheComment, options);
  EXPECT_EQ(ScreenText(), "Unchanged\nWould update");
  EXPECT_EQ(DataWritten(), "");
}
