/*
 * Builds small ZIP archives in memory, some with an APK signing block or a whole-file signature
 * footer, and pins the checks that decide how an archive's comment is written. Checks that read an
 * archive go through CheckFile, which writes the bytes to a real file, opens it and hands it to
 * the check. Signatures are found in a fixed order: the comment field, the end record in front of
 * it, what that record states, then the signature. The checks that need only bytes or numbers are
 * called directly, mostly from tables.
 */
#include "archive/archive_guards.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/end_locator.h"
#include "archive/forward_walk.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

// The span only points into the string, which must outlive it. The length comes from size(), so
// zero bytes inside the text count.
std::span<const std::uint8_t> SpanOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Writes the bytes to a file, opens it and gives what `check` says of it.
template <typename Result>
Result CheckFile(const Bytes& bytes, const std::function<Result(File&)>& check) {
  // Declared first so that it is destroyed last: the file inside stays in place until it has been
  // closed and the result is ready.
  TemporaryDirectory directory;
  WriteFileBytes(directory.File("a.zip"), bytes);
  // A template has one such static for each Result type, so calls with the same Result reuse one
  // File. A `check` must therefore not call CheckFile with its own Result, and the file has to be
  // closed before the next call opens it.
  static File file;  // holds a 32 KiB block: not on the stack
  OpenForUpdate(file, PathName(directory.File("a.zip")));
  EXPECT_EQ(TakeIoStatus(), 0);
  Result result = check(file);
  CloseFile(file);
  DiscardIoStatus();
  return result;
}

// The signature of the archive, found as a run finds it: the end record by
// the search from the end, then what it states.
ArchiveSignature SignatureOf(const Bytes& bytes) {
  return CheckFile<ArchiveSignature>(bytes, [](File& file) {
    std::uint64_t field = LocateCommentField(file);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A failure here is
    // noted and the lambda goes on.
    EXPECT_NE(field, 0u);
    std::optional<EndRecordPlace> place = ReadEndRecordPlace(file, EndRecordOfField(field));
    EXPECT_TRUE(place.has_value());
    return place ? FindArchiveSignature(file, *place) : ArchiveSignature::kNone;
  });
}

std::string Le16(std::uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le64(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// An APK signing block of one ID-value pair; `first` and `second` replace
// its two size fields where given.
std::string SigningBlock(std::optional<std::uint64_t> first = std::nullopt,
                         std::optional<std::uint64_t> second = std::nullopt,
                         const std::string& magic = "APK Sig Block 42") {
  // The length in front of the pair counts the ID and the value but not itself: 4 + 6 = 10, which
  // makes the pair 8 + 10 = 18 bytes.
  std::string pair = Le64(4 + 6) + "\x1a\x87\x09\x71" + "signed";  // length, ID, value
  // The size leaves out the first size field but counts the second one and the magic: 18 + 8 + 16
  // = 42. The whole block is thus 50 bytes long, 8 more than either field says.
  std::uint64_t size = pair.size() + 8 + 16;
  return Le64(first.value_or(size)) + pair + Le64(second.value_or(size)) + magic;
}

// An archive of two members, `block` between the members and the central
// directory, and `comment`; `front` stands in front of it all.
Bytes ArchiveWithBlock(const std::string& block, const std::string& comment = "",
                       const std::string& front = "") {
  // The finished archive is cut where its central directory starts, and the block goes into the
  // gap. Only the end record's directory offset is then corrected. The two members take 30 + 19 +
  // 8 and 30 + 11 + 3 bytes, so the directory starts at 101; the 50-byte block moves it to 151,
  // and a front of 7 bytes to 158.
  Bytes plain =
      BuildArchive({{"AndroidManifest.xml", "manifest"}, {"classes.dex", "dex"}}, comment);
  std::size_t end = plain.size() - comment.size() - kEndRecordSize;
  // Only the low two of the four offset bytes are read, which is enough while the members together
  // stay below 64 KiB.
  std::uint32_t directory = plain[end + 16] | plain[end + 17] << 8;
  Bytes bytes = BytesOf(front);
  bytes.insert(bytes.end(), plain.begin(), plain.begin() + directory);
  PutText(bytes, block);
  bytes.insert(bytes.end(), plain.begin() + directory, plain.end());
  std::uint32_t moved = directory + static_cast<std::uint32_t>(block.size() + front.size());
  // Counted back from the end, where neither the block nor the front shifts it: past the comment
  // and the end record, then 16 bytes into that record.
  std::size_t offset_field = bytes.size() - comment.size() - kEndRecordSize + 16;
  for (int i = 0; i < 4; ++i) bytes[offset_field + i] = static_cast<std::uint8_t>(moved >> (8 * i));
  return bytes;
}

// A comment that ends with the whole-file signature footer: `signature`
// bytes, then the footer's start, 0xFF 0xFF and length fields, each replaced
// where given.
std::string FooterComment(const std::string& signature, std::optional<std::uint16_t> start = {},
                          std::optional<std::uint16_t> length = {},
                          const std::string& marker = "\xff\xff") {
  // The footer is 6 bytes: start, marker and length, 2 each. Both numbers normally cover the whole
  // comment, so a signature of 1500 bytes gives 1506.
  auto whole = static_cast<std::uint16_t>(signature.size() + 6);
  return signature + Le16(start.value_or(whole)) + marker + Le16(length.value_or(whole));
}

}  // namespace

TEST(HoldsRecordSignature, TheThreeSignaturesAnywhere) {
  // The signature must be found at the start, in the middle, at the very end, after a line break
  // and behind bytes outside ASCII. With 18 zero bytes behind it, it forms a complete empty end
  // record of 22 bytes.
  for (std::string signature : {"PK\x05\x06", "PK\x06\x06", "PK\x06\x07"}) {
    for (const std::string& text :
         {signature, signature + " at the start\r\n", "in the " + signature + " middle\r\n",
          "at the end " + signature, "line one\r\n" + signature + "\r\n",
          "\xc3\xa9t\xc3\xa9 " + signature + std::string(18, '\0')}) {
      EXPECT_TRUE(HoldsRecordSignature(SpanOf(text))) << text;
    }
  }
}

// A signature counts only as four bytes in a row with the right case and order. A line break
// inside it, a signature cut short and those of local and central headers do not count, nor does a
// plain "PK" in the text.
TEST(HoldsRecordSignature, NearMissesPass) {
  for (const std::string& text :
       {std::string(), std::string("PK\x05"), std::string("PK\x05\r\n\x06"),
        std::string("PK\x05\x07"), std::string("pk\x05\x06"), std::string("PK\x01\x02"),
        std::string("PK\x03\x04"), std::string("P K\x05\x06"), std::string("PK\x06\x05"),
        std::string(kTagLine) + "PK notes\r\n"}) {
    EXPECT_FALSE(HoldsRecordSignature(SpanOf(text))) << text;
  }
}

TEST(ReadEndRecordPlace, WhatTheRecordStates) {
  Bytes archive = BuildArchive({{"a", "1"}}, "note");
  std::size_t end = archive.size() - 4 - kEndRecordSize;
  auto place = CheckFile<std::optional<EndRecordPlace>>(
      archive, [end](File& file) { return ReadEndRecordPlace(file, end); });
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->record, end);
  EXPECT_EQ(place->directory_size, 46u + 1);
  EXPECT_EQ(place->directory_offset, 30u + 1 + 1);
  EXPECT_EQ(place->comment_length, 4u);
  EXPECT_EQ(EndRecordOfField(end + 20), end);
  // None of these places starts an end record. Offset 0 holds a local header, end + 1 has room for
  // a record but not its signature, and behind end + 10 only 16 of the archive's bytes are left,
  // fewer than the 22 a record takes.
  for (std::uint64_t wrong : {std::uint64_t{0}, std::uint64_t{end + 1}, std::uint64_t{end + 10}}) {
    EXPECT_FALSE(CheckFile<std::optional<EndRecordPlace>>(
                     archive, [wrong](File& file) { return ReadEndRecordPlace(file, wrong); })
                     .has_value())
        << wrong;
  }
}

// The block counts only if its magic ends exactly where the central directory starts and its two
// sizes agree. The smallest size is 24, the second size field plus the magic. In the member case a
// second member lies between the magic and the directory. The largest size, all bits set, would
// wrap to 7 if the 8 bytes of the first field were added to it.
TEST(FindArchiveSignature, ApkSigningBlock) {
  struct Case {
    const char* what;
    Bytes bytes;
    ArchiveSignature signature;
  } cases[] = {
      {"an unsigned archive", ArchiveWithBlock(""), ArchiveSignature::kNone},
      {"a signing block", ArchiveWithBlock(SigningBlock()), ArchiveSignature::kApkSigningBlock},
      {"a signing block, bytes in front of the archive",
       ArchiveWithBlock(SigningBlock(), "", "MZ stub"), ArchiveSignature::kApkSigningBlock},
      {"a signing block and a comment", ArchiveWithBlock(SigningBlock(), "note"),
       ArchiveSignature::kApkSigningBlock},
      {"a block of nothing but its end", ArchiveWithBlock(Le64(24) + Le64(24) + "APK Sig Block 42"),
       ArchiveSignature::kApkSigningBlock},
      {"the magic one byte further in front", ArchiveWithBlock(SigningBlock() + "x"),
       ArchiveSignature::kNone},
      {"the magic in a member", BuildArchive({{"block.bin", SigningBlock()}, {"other", "x"}}, ""),
       ArchiveSignature::kNone},
      {"the magic misspelt", ArchiveWithBlock(SigningBlock({}, {}, "APK Sig Block 43")),
       ArchiveSignature::kNone},
      {"sizes that disagree", ArchiveWithBlock(SigningBlock(42, 43)), ArchiveSignature::kNone},
      {"a size too small for the block's end", ArchiveWithBlock(SigningBlock(16, 16)),
       ArchiveSignature::kNone},
      {"a size larger than the file in front", ArchiveWithBlock(SigningBlock({}, 1u << 20)),
       ArchiveSignature::kNone},
      {"a size past the start of the file", ArchiveWithBlock(SigningBlock({}, ~std::uint64_t{0})),
       ArchiveSignature::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignatureOf(c.bytes), c.signature) << c.what;
  }
}

// The footer is looked for in the last 6 bytes of the comment. Its length must equal the
// comment's, while its start may be smaller but not larger: for a comment of 1506 bytes a start of
// 6 is accepted and 1507 is not. One byte behind the footer shifts the marker out of place.
TEST(FindArchiveSignature, WholeFileSignatureFooter) {
  std::string signature(1500, 'S');
  struct Case {
    const char* what;
    std::string comment;
    ArchiveSignature signature;
  } cases[] = {
      {"a footer", FooterComment(signature), ArchiveSignature::kWholeFileSignature},
      {"a footer alone", FooterComment(""), ArchiveSignature::kWholeFileSignature},
      {"a start short of the comment's length", FooterComment(signature, 6),
       ArchiveSignature::kWholeFileSignature},
      {"a footer past what a grid holds",
       FooterComment(std::string(kGridCommentCapacity + 100, 'S')),
       ArchiveSignature::kWholeFileSignature},
      {"no footer", "just a comment", ArchiveSignature::kNone},
      {"a comment shorter than a footer", "\xff\xff\x05", ArchiveSignature::kNone},
      {"a length that does not match", FooterComment(signature, {}, 1000), ArchiveSignature::kNone},
      {"a start beyond the comment", FooterComment(signature, 1507), ArchiveSignature::kNone},
      {"a marker that is not 0xFF 0xFF", FooterComment(signature, {}, {}, "\xff\xfe"),
       ArchiveSignature::kNone},
      {"the footer not at the end", FooterComment(signature) + "x", ArchiveSignature::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignatureOf(BuildArchive({{"update.bin", "x"}}, c.comment)), c.signature) << c.what;
  }
}

TEST(FindArchiveSignature, CommentPromisingMoreThanTheFile) {
  Bytes bytes = BuildArchive({{"a", "1"}}, FooterComment("sig"));
  // The comment is 9 bytes, "sig" and the footer's 6.
  std::size_t end = bytes.size() - 9 - kEndRecordSize;
  auto signature = CheckFile<ArchiveSignature>(bytes, [end](File& file) {
    EndRecordPlace place = *ReadEndRecordPlace(file, end);
    // Only the copy in memory is changed; the file keeps its 9-byte comment. The footer of a
    // 200-byte comment would lie past the end of the file, so the answer must be no signature
    // rather than the footer that is really there.
    place.comment_length = 200;
    return FindArchiveSignature(file, place);
  });
  EXPECT_EQ(signature, ArchiveSignature::kNone);
}

// The accepted shape is the tag line followed by at most ten lines, blank ones included, each of
// at most 320 bytes and ended by CR LF. The tag line alone is enough. A CR or LF on its own, a
// last line without its end, an eleventh line or a 321st byte each make it someone else's text.
TEST(IsWrittenCommentShape, Table) {
  const std::string tag(kTagLine);
  std::string ten_lines;
  for (int i = 0; i < 10; ++i) ten_lines += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string bytes;
    bool written;
  } cases[] = {
      {tag + "one line\r\n", true},
      {tag + "\r\n\r\nthird\r\n", true},
      {tag + ten_lines, true},
      {tag + std::string(320, 'x') + "\r\n", true},
      {tag, true},
      {"", false},
      {tag.substr(0, 34), false},
      {"Heading by someone else's tool  \r\none\r\n", false},
      {"one line\r\n", false},
      {tag + ten_lines + "eleventh\r\n", false},
      {tag + "no line end", false},
      {tag + "a CR alone\r", false},
      {tag + "an LF alone\n", false},
      {tag + "an LF\n inside\r\n", false},
      {tag + "a CR\r inside\r\n", false},
      {tag + std::string(321, 'x') + "\r\n", false},
      {tag + "one line\r\n" + "PK\x05\x06 old tail", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWrittenCommentShape(SpanOf(c.bytes)), c.written) << c.bytes;
}

TEST(TailIsWrittenComment, FromTheCommentToTheEndOfTheFile) {
  std::string written = std::string(kTagLine) + "new comment\r\n";
  Bytes archive = BuildArchive({{"a", "1"}}, "old");
  std::uint64_t start = archive.size() - 3;
  auto tail_is_written = [start](const Bytes& bytes) {
    return CheckFile<bool>(bytes,
                           [start](File& file) { return TailIsWrittenComment(file, start); });
  };
  // The state a run leaves when it is stopped after writing the new comment but before updating
  // the end record: the text is new while the length field still says 3, the length of "old".
  Bytes killed(archive.begin(), archive.end() - 3);
  PutText(killed, written);
  EXPECT_TRUE(tail_is_written(killed));
  EXPECT_FALSE(tail_is_written(archive));
  // "appended" has no line end, so the tail as a whole no longer has the written shape, although
  // it begins with a complete written comment.
  EXPECT_FALSE(tail_is_written(Concat(killed, BytesOf("appended"))));
  Bytes long_tail = killed;
  for (int i = 0; i < 400; ++i) PutText(long_tail, "line\r\n");  // longer than any comment written
  EXPECT_FALSE(tail_is_written(long_tail));
  // A start behind the end of the file gives false, not an empty tail that passes.
  EXPECT_FALSE(CheckFile<bool>(
      killed, [&](File& file) { return TailIsWrittenComment(file, killed.size() + 1); }));
}

// The arguments are the comment's start, its stated length and the file's size: 135 - (100 + 10) =
// 25. In the last row 105 - 110 would wrap to a huge unsigned number, so the result has to stop at
// 0.
TEST(BytesAfterComment, Table) {
  EXPECT_EQ(BytesAfterComment(100, 10, 110), 0u);
  EXPECT_EQ(BytesAfterComment(100, 10, 135), 25u);
  EXPECT_EQ(BytesAfterComment(100, 0, 101), 1u);
  EXPECT_EQ(BytesAfterComment(100, 10, 105), 0u);  // the comment promises more than the file
}

// The file is made to end with the new comment if nothing follows the old one, if the tail is a
// comment written by an earlier run, or if the write is forced; the last two win even where the
// lengths are equal. Otherwise the bytes behind must stay where they are, so only a comment of the
// same length is written, in place, and any other is left alone.
TEST(DecideCommentWrite, Table) {
  struct Case {
    const char* what;
    std::uint64_t after;
    std::uint16_t stored;
    std::uint16_t fresh;
    bool written_tail;
    bool force;
    CommentWrite write;
  } cases[] = {
      {"the comment ends the file, longer", 0, 10, 20, false, false, CommentWrite::kEndingFile},
      {"the comment ends the file, shorter", 0, 10, 5, false, false, CommentWrite::kEndingFile},
      {"bytes after, a longer comment", 25, 10, 20, false, false, CommentWrite::kLeaveAlone},
      {"bytes after, a shorter comment", 25, 10, 5, false, false, CommentWrite::kLeaveAlone},
      {"bytes after, the same length", 25, 10, 10, false, false, CommentWrite::kInPlace},
      {"bytes after, forced", 25, 10, 20, false, true, CommentWrite::kEndingFile},
      {"bytes after, forced, the same length", 25, 10, 10, false, true, CommentWrite::kEndingFile},
      {"a killed run's new comment", 40, 10, 20, true, false, CommentWrite::kEndingFile},
      {"a killed run's new comment, the same length", 40, 10, 10, true, false,
       CommentWrite::kEndingFile},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideCommentWrite(c.after, c.stored, c.fresh, c.written_tail, c.force), c.write)
        << c.what;
  }
}

// A field of 0 means that one was not found, so two end records are reported only when both fields
// are nonzero and differ, whichever comes first.
TEST(FoundTwoEndRecords, Table) {
  EXPECT_FALSE(FoundTwoEndRecords(120, 120));
  EXPECT_FALSE(FoundTwoEndRecords(0, 120));  // the walk found none
  EXPECT_FALSE(FoundTwoEndRecords(120, 0));  // the search accepted none
  EXPECT_FALSE(FoundTwoEndRecords(0, 0));
  EXPECT_TRUE(FoundTwoEndRecords(20, 500));  // an end record at the file's start
  EXPECT_TRUE(FoundTwoEndRecords(500, 120));
}

// The walk goes forward and stops at the first end record, while the search starts from the end of
// the file. For the single archive both give 107. With the 22-byte empty record in front they give
// 20 and 129, and for the archive doubled, 113 bytes each, 107 and 220.
TEST(FoundTwoEndRecords, AsTheWalkAndTheSearchFindThem) {
  Bytes empty;
  PutEndRecord(empty, 0, "");
  Bytes archive = BuildArchive({{"a.txt", "a"}}, "real");
  struct Case {
    const char* what;
    Bytes bytes;
    bool two;
  } cases[] = {
      {"one archive", archive, false},
      {"an empty archive's end record, then an archive", Concat(empty, archive), true},
      {"two archives one after the other", Concat(archive, archive), true},
  };
  for (const Case& c : cases) {
    bool two = CheckFile<bool>(c.bytes, [](File& file) {
      std::uint64_t walk = FindCommentField(file);
      return FoundTwoEndRecords(walk, LocateCommentField(file));
    });
    EXPECT_EQ(two, c.two) << c.what;
  }
}
