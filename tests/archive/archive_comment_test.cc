#include "archive/archive_comment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console/console_memory.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

const std::string kTag(kTagLine);
const std::string kNewComment = kTag + "\r\n\r\nabc\r\n";  // 44 bytes

OpenArchive TheArchive;
LineGrid TheGrid;
Comment TheComment;

// What a batch update does with one archive: the scan's result, or the
// write's when the comment was read.
struct Outcomes {
  ScanOutcome scan;
  WriteOutcome write;
};
Outcomes ScanArchive(const std::string& name) {
  Outcomes outcomes;
  outcomes.scan = OpenArchiveComment(PathName(name), EntryKind::kUnknown, TheArchive);
  if (outcomes.scan.result == ScanResult::kCommentRead) {
    GridToComment(TheGrid, TheComment);
    outcomes.write = WriteComment(TheArchive, TheComment, false, Durability::kAsWritten);
  }
  CloseArchive(TheArchive);
  return outcomes;
}

class ArchiveCommentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    SetGrid("", "", "abc");
  }

  static void SetGrid(const std::string& a, const std::string& b, const std::string& c) {
    for (GridLine& line : TheGrid.lines) line = GridLine(std::string(80, ' '));
    TheGrid[1] = GridLine(a);
    TheGrid[2] = GridLine(b);
    TheGrid[3] = GridLine(c);
  }

  // Runs the scan on an archive holding `bytes`; gives the bytes afterwards.
  Bytes Scan(const Bytes& bytes) {
    WriteFileBytes(Name(), bytes);
    outcomes_ = ScanArchive(Name());
    return ReadFileBytes(Name());
  }

  std::string Name() const { return directory_.File("a.zip"); }

  TemporaryDirectory directory_;
  Outcomes outcomes_;
};

void LimitFileSize(rlim_t size) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = size;
  setrlimit(RLIMIT_FSIZE, &limit);
}

Bytes Archive(const std::string& comment) { return BuildArchive({{"A.TXT", "abc"}}, comment); }

Bytes WithTail(Bytes bytes, const std::string& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

}  // namespace

TEST_F(ArchiveCommentTest, ReplacesTheCommentInPlace) {
  Bytes before = Archive(std::string(10, 'o'));
  Bytes after = Scan(before);
  EXPECT_EQ(after, Archive(kNewComment));
  EXPECT_EQ(outcomes_.scan.result, ScanResult::kCommentRead);
  EXPECT_EQ(outcomes_.write.result, WriteResult::kWritten);
  EXPECT_EQ(RowText(1), "");  // the run reports, not the scan
}

TEST_F(ArchiveCommentTest, ShorterCommentEndsTheFileWhenTheOldOneDid) {
  EXPECT_EQ(Scan(Archive(std::string(100, 'o'))), Archive(kNewComment));
  SetGrid("", "", "");
  EXPECT_EQ(Scan(Archive(std::string(100, 'o'))), Archive(""));
}

// Bytes after the stored comment: a new comment of another length would
// overwrite them or leave the old tail in front of them, so it is refused;
// one of the stored length is written in place; forced, the file ends at
// the new comment.
TEST_F(ArchiveCommentTest, WhateverFollowsTheOldCommentStays) {
  std::string tail = "-- trailing data --";
  Bytes before = WithTail(Archive(std::string(100, 'o')), tail);
  EXPECT_EQ(Scan(before), before);
  EXPECT_EQ(outcomes_.write.result, WriteResult::kRefused);
  EXPECT_EQ(outcomes_.write.refusal, Refusal::kBytesAfter);
  EXPECT_EQ(TheArchive.bytes_after, tail.size());
  Bytes same_length = WithTail(Archive(std::string(kNewComment.size(), 'o')), tail);
  EXPECT_EQ(Scan(same_length), WithTail(Archive(kNewComment), tail));
  EXPECT_EQ(outcomes_.write.result, WriteResult::kWritten);
  WriteFileBytes(Name(), before);
  ASSERT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive).result,
            ScanResult::kCommentRead);
  GridToComment(TheGrid, TheComment);
  EXPECT_EQ(WriteComment(TheArchive, TheComment, true, Durability::kAsWritten).result,
            WriteResult::kWritten);
  CloseArchive(TheArchive);
  EXPECT_EQ(ReadFileBytes(Name()), Archive(kNewComment));
}

// What a run killed before it wrote the length field leaves: the new bytes
// behind the old length, as a comment the program writes. The next run
// writes over them and ends the file at its comment.
TEST_F(ArchiveCommentTest, AKilledRunsBytesAreWrittenOver) {
  Bytes killed = WithTail(Archive(""), kTag + "half\r\n");
  EXPECT_EQ(Scan(killed), Archive(kNewComment));
}

TEST_F(ArchiveCommentTest, LongerCommentGrowsTheFile) {
  SetGrid(std::string(79, 'x'), std::string(79, 'y'), "z");
  Bytes after = Scan(Archive("short"));
  std::string comment = kTag + std::string(79, 'x') + "\r\n" + std::string(79, 'y') + "\r\nz\r\n";
  EXPECT_EQ(after, Archive(comment));
}

// Bytes in front stop the forward walk; the search from the end finds the
// comment all the same, and everything in front of it stays.
TEST_F(ArchiveCommentTest, ArchiveBehindAStubIsFoundFromTheEnd) {
  Bytes archive_bytes = Archive(std::string(100, 'o'));
  std::string stub = "MZ a program in front";
  Bytes before = WithTail(BytesOf(stub), std::string(archive_bytes.begin(), archive_bytes.end()));
  Bytes expected = Archive(kNewComment);
  expected.insert(expected.begin(), stub.begin(), stub.end());
  EXPECT_EQ(Scan(before), expected);
}

TEST_F(ArchiveCommentTest, ArchivesWithoutCommentFieldAreLeftAlone) {
  Bytes archive_bytes = Archive("x");
  archive_bytes[archive_bytes.size() - 1 - 12] = 7;  // an entry count the directory does not hold
  Bytes before = WithTail(BytesOf("MZ"), std::string(archive_bytes.begin(), archive_bytes.end()));
  // The outcome tells an end record that does not check out from none.
  struct Case {
    Bytes file;
    std::uint64_t end_records;
  } cases[] = {{before, 1}, {BytesOf("not an archive at all"), 0}};
  for (const Case& c : cases) {
    ResetScreen();
    EXPECT_EQ(Scan(c.file), c.file);
    EXPECT_EQ(outcomes_.scan.result, ScanResult::kNoComment);
    EXPECT_EQ(outcomes_.scan.present, c.end_records);
  }
}

TEST_F(ArchiveCommentTest, UnreadableCommentsAreLeftAlone) {
  Bytes promising = Archive("abc");
  promising[109] = 50;  // more than the file holds
  Bytes cut = Archive("");
  cut.resize(cut.size() - 1);  // the length field itself is cut
  for (const Bytes& before : {promising, cut, BytesOf("PK\x05\x06")}) {
    ResetScreen();
    EXPECT_EQ(Scan(before), before);
    EXPECT_EQ(outcomes_.scan.result, ScanResult::kReadError);
  }
}

// What a power failure leaves of a write without barriers: a length field
// that promises more than the file holds. Where the options ask for it, the
// comment is what the file holds, and any write mends the field, one of the
// very bytes there too; a length field cut short stays unreadable.
TEST_F(ArchiveCommentTest, ALengthPastTheEndIsTakenToTheFileEndWhereAsked) {
  ScanOptions mend{.take_comment_to_file_end = true};
  Bytes grown = Archive(kNewComment);
  grown.resize(grown.size() - 10);  // the new length, without the file's new size
  Bytes truncated = Archive(kNewComment);
  truncated[truncated.size() - kNewComment.size() - 2] = 200;  // the old length, the file cut
  struct Case {
    Bytes before;
    std::size_t present;  // the comment bytes the file holds
  } cases[] = {{grown, kNewComment.size() - 10}, {truncated, kNewComment.size()}};
  for (const Case& c : cases) {
    WriteFileBytes(Name(), c.before);
    ASSERT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive, mend).result,
              ScanResult::kCommentRead);
    EXPECT_TRUE(TheArchive.length_past_end);
    EXPECT_EQ(TheArchive.stored.length, c.present);
    EXPECT_EQ(TheArchive.bytes_after, 0u);
    GridToComment(TheGrid, TheComment);
    EXPECT_TRUE(WouldChange(TheArchive, TheComment, false));
    EXPECT_EQ(WriteComment(TheArchive, TheComment, false, Durability::kAsWritten).result,
              WriteResult::kWritten);
    CloseArchive(TheArchive);
    EXPECT_EQ(ReadFileBytes(Name()), Archive(kNewComment));
  }
  Bytes cut = Archive("");
  cut.resize(cut.size() - 1);
  WriteFileBytes(Name(), cut);
  EXPECT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive, mend).result,
            ScanResult::kReadError);
  CloseArchive(TheArchive);
}

// A scan that may not wait gives way to a lock held elsewhere, with nothing
// open; waiting is the default.
TEST_F(ArchiveCommentTest, AScanThatMayNotWaitGivesWayToAHeldLock) {
  static File holder;
  WriteFileBytes(Name(), Archive("old"));
  ASSERT_EQ(OpenForUpdate(holder, PathName(Name())), OpenOutcome::kOpened);
  ScanOptions give_way{.lock_wait = LockWait::kGiveWay};
  EXPECT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive, give_way).result,
            ScanResult::kLockBusy);
  EXPECT_EQ(TheArchive.file.descriptor, -1);
  CloseArchive(TheArchive);
  CloseFile(holder);
  EXPECT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive, give_way).result,
            ScanResult::kCommentRead);
  CloseArchive(TheArchive);
}

TEST_F(ArchiveCommentTest, CommentLongerThanTheBufferIsReplaced) {
  Bytes before = Archive(std::string(3000, 'L'));
  EXPECT_EQ(Scan(before), Archive(kNewComment));
  before = Archive(std::string(3000, 'L'));
  before.resize(before.size() - 1);
  EXPECT_EQ(Scan(before), before);
  EXPECT_EQ(outcomes_.scan.result, ScanResult::kReadError);
}

TEST_F(ArchiveCommentTest, FailedOpenIsHandedUp) {
  ScanOutcome missing = ScanArchive(directory_.File("missing.zip")).scan;
  EXPECT_EQ(missing.result, ScanResult::kOpenFailed);
  EXPECT_EQ(missing.failure.status, 2);
  ScanOutcome directory = ScanArchive(directory_.path()).scan;
  EXPECT_EQ(directory.result, ScanResult::kOpenFailed);
  EXPECT_EQ(directory.failure.status, 5);
}

// The file system refuses to let the file grow: the write of the comment
// fails after the length field was written, and both are put back.
TEST_F(ArchiveCommentTest, FailedWriteLeavesTheArchiveAsItWas) {
  for (const std::string& old_comment : {std::string("old"), std::string()}) {
    Bytes before = WithTail(Archive(old_comment), "");
    WriteFileBytes(Name(), before);
    EXPECT_EXIT(
        {
          LimitFileSize(before.size() + 5);
          WriteOutcome write = ScanArchive(Name()).write;
          bool failed = write.result == WriteResult::kWriteFailed && write.failure.error == EFBIG;
          std::exit(failed ? 2 : 0);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadFileBytes(Name()), before);
  }
}

// Read only, the scan finds what the guards look at as it does for an
// update, also in a file without write permission bits; a write fails and
// changes nothing.
TEST_F(ArchiveCommentTest, ReadOnlyScanFindsTheSameAndCannotWrite) {
  Bytes stub_in_front = Archive("abc");
  stub_in_front.insert(stub_in_front.begin(), {'M', 'Z'});
  for (const Bytes& before : {Archive("stored"), WithTail(Archive("x"), "tail"), stub_in_front}) {
    WriteFileBytes(Name(), before);
    ASSERT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kUnknown, TheArchive).result,
              ScanResult::kCommentRead);
    OpenArchive updating = TheArchive;
    CloseArchive(TheArchive);
    chmod(Name().c_str(), 0444);
    ASSERT_EQ(OpenArchiveComment(PathName(Name()), EntryKind::kRegular, TheArchive,
                                 {.access = ArchiveAccess::kRead})
                  .result,
              ScanResult::kCommentRead);
    EXPECT_EQ(TheArchive.stored.text(), updating.stored.text());
    EXPECT_EQ(TheArchive.comment_field, updating.comment_field);
    EXPECT_EQ(TheArchive.bytes_after, updating.bytes_after);
    EXPECT_EQ(TheArchive.signature, updating.signature);
    GridToComment(TheGrid, TheComment);
    EXPECT_EQ(WriteComment(TheArchive, TheComment, true, Durability::kAsWritten).result,
              WriteResult::kWriteFailed);
    CloseArchive(TheArchive);
    EXPECT_EQ(ReadFileBytes(Name()), before);
    chmod(Name().c_str(), 0644);
  }
}
