// The barriers go through the fault points: one for each fdatasync or
// syncfs they make, so that the count shows which they chose, and an
// injected fault fails them as an I/O error of the disk would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/archive_comment.h"
#include "platform/files/fault_injection.h"
#include "platform/files/files.h"
#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

File files_kept[4];

// Opens the names for update; false when one fails.
bool OpenAll(const std::vector<std::string>& names) {
  DiscardIoStatus();
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteFileText(names[i], "data");
    OpenForUpdate(files_kept[i], PathName(names[i]));
  }
  return TakeIoStatus() == 0;
}

void CloseAll() {
  for (File& file : files_kept) CloseFile(file);
  DiscardIoStatus();
  InjectFault(0, Fault::kNone, {});
}

// A file on another file system than the temporary directory's, or "" when
// there is none to write on.
std::string FileElsewhere(const TemporaryDirectory& directory) {
  struct stat here {};
  struct stat there {};
  if (stat(directory.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 ||
      here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0) {
    return "";
  }
  return "/dev/shm/vesker-barrier-" + std::to_string(getpid());
}

}  // namespace

TEST(BarrierFaults, OneSyncfsForOneFileSystemAnFdatasyncEachForSeveral) {
  TemporaryDirectory directory;
  std::string elsewhere = FileElsewhere(directory);
  if (elsewhere.empty()) GTEST_SKIP() << "/dev/shm is not a file system of its own";
  ASSERT_TRUE(OpenAll({directory.File("a"), directory.File("b"), directory.File("c"), elsewhere}));
  File* together[] = {&files_kept[0], &files_kept[1], &files_kept[2]};
  InjectFault(0, Fault::kNone, {FileOperation::kSync});
  SyncFiles(together);
  EXPECT_EQ(FileOperationsSeen(), 1);
  File* apart[] = {&files_kept[0], &files_kept[3], &files_kept[1]};
  InjectFault(0, Fault::kNone, {FileOperation::kSync});
  SyncFiles(apart);
  EXPECT_EQ(FileOperationsSeen(), 3);
  EXPECT_EQ(TakeIoStatus(), 0);
  CloseAll();
  unlink(elsewhere.c_str());
}

TEST(BarrierFaults, AFaultFailsTheBarrierWithEio) {
  TemporaryDirectory directory;
  ASSERT_TRUE(OpenAll({directory.File("a"), directory.File("b")}));
  for (Fault fault : {Fault::kFail, Fault::kShort}) {
    InjectFault(1, fault, {FileOperation::kSync});
    SyncFileData(files_kept[1]);
    EXPECT_EQ(files_kept[1].barrier_error, EIO);
    IoFailure failure = TakeIoFailure();
    EXPECT_EQ(failure.error, EIO);
    EXPECT_EQ(failure.status, kGeneralFailure);
  }
  File* together[] = {&files_kept[0], &files_kept[1]};
  InjectFault(1, Fault::kFail, {FileOperation::kSync});
  SyncFiles(together);
  EXPECT_EQ(files_kept[0].barrier_error, EIO);  // one syncfs for both
  EXPECT_EQ(files_kept[1].barrier_error, EIO);
  EXPECT_EQ(TakeIoFailure().error, EIO);
  CloseAll();
}

// Over several file systems every file gets its barrier, also after one
// failed; the one that failed is marked.
TEST(BarrierFaults, AFailedFileAmongSeveralFileSystemsIsTheOneMarked) {
  TemporaryDirectory directory;
  std::string elsewhere = FileElsewhere(directory);
  if (elsewhere.empty()) GTEST_SKIP() << "/dev/shm is not a file system of its own";
  ASSERT_TRUE(OpenAll({directory.File("a"), elsewhere, directory.File("b")}));
  File* apart[] = {&files_kept[0], &files_kept[1], &files_kept[2]};
  InjectFault(2, Fault::kFail, {FileOperation::kSync});
  SyncFiles(apart);
  EXPECT_EQ(FileOperationsSeen(), 3);
  EXPECT_EQ(files_kept[0].barrier_error, 0);
  EXPECT_EQ(files_kept[1].barrier_error, EIO);  // the file elsewhere
  EXPECT_EQ(files_kept[2].barrier_error, 0);
  IoFailure failure = TakeIoFailure();
  EXPECT_EQ(failure.error, EIO);
  EXPECT_EQ(failure.status, kGeneralFailure);
  CloseAll();
  unlink(elsewhere.c_str());
}

namespace {

OpenArchive TheArchive;
Comment TheComment;

// An archive whose comment length field lies at the given offset within a
// page: a stored member pads the archive to it.
Bytes ArchiveWithField(std::size_t offset_in_page, const std::string& comment) {
  std::size_t unpadded = BuildArchive({{"a", ""}}, comment).size() - comment.size() - 2;
  std::size_t padding = (offset_in_page + 4096 - unpadded % 4096) % 4096;
  return BuildArchive({{"a", std::string(padding, 'p')}}, comment);
}

struct Written {
  int operations;  // of the kinds counted
  WriteResult result;
  bool put_back = true;  // no undo, or one that held
};

// Writes `comment` over the archive's with the operations numbered `faulty`
// of the given kinds failing (none: {}); counts those operations.
Written WriteWithFaults(const std::string& name, const std::string& comment, Durability durability,
                        std::initializer_list<int> faulty,
                        std::initializer_list<FileOperation> kinds) {
  DiscardIoStatus();
  if (OpenArchiveComment(PathName(name), EntryKind::kUnknown, TheArchive).result !=
      ScanResult::kCommentRead) {
    return {-1, WriteResult::kSeekFailed};
  }
  TheComment.length = comment.size();
  std::copy(comment.begin(), comment.end(), TheComment.bytes.begin());
  InjectFaults(faulty, Fault::kFail, kinds);
  WriteResult result = WriteComment(TheArchive, TheComment, false, durability).result;
  int operations = FileOperationsSeen();
  InjectFault(0, Fault::kNone, {});
  bool put_back = TheArchive.not_put_back.status == 0;
  CloseArchive(TheArchive);
  DiscardIoStatus();
  return {operations, result, put_back};
}

// With a barrier fault at the n-th barrier (0: none); counts the barriers.
Written WriteWithBarriers(const std::string& name, const std::string& comment,
                          Durability durability, int n) {
  return WriteWithFaults(name, comment, durability, {n}, {FileOperation::kSync});
}

}  // namespace

// A length field whose two bytes lie on two pages, which reach the disk
// apart: where both bytes change, an ordered write gets a barrier between
// them (0xF0 and 0x110 would tear into 0x1F0, past the file's end); a
// failure of that barrier is a failed write, undone.
TEST(BarrierFaults, ALengthFieldAcrossPagesGetsABarrierBetweenItsBytes) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  std::string short_comment(0xF0, 's');
  std::string long_comment(0x110, 'l');
  struct Case {
    std::size_t field_offset;
    std::string before, after;
    Durability durability;
    int barriers;
  } cases[] = {
      {4095, short_comment, long_comment, Durability::kOnDisk, 3},
      {4095, long_comment, short_comment, Durability::kOnDisk, 3},
      {4095, long_comment, short_comment, Durability::kOrdered, 2},
      {4095, short_comment, long_comment, Durability::kAsWritten, 0},
      {4094, short_comment, long_comment, Durability::kOnDisk, 2},
      {4095, short_comment, std::string(0xF3, 'l'), Durability::kOnDisk, 2},  // one byte changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field_offset) + " " + std::to_string(c.before.size()) + " to " +
                 std::to_string(c.after.size()) + ", " + std::to_string(c.barriers));
    Bytes before = ArchiveWithField(c.field_offset, c.before);
    WriteFileBytes(name, before);
    Written written = WriteWithBarriers(name, c.after, c.durability, 0);
    EXPECT_EQ(written.result, WriteResult::kWritten);
    EXPECT_EQ(written.operations, c.barriers);
    EXPECT_EQ(ReadFileBytes(name), ArchiveWithField(c.field_offset, c.after));
    for (int n = 1; n <= c.barriers; ++n) {
      WriteFileBytes(name, before);
      EXPECT_EQ(WriteWithBarriers(name, c.after, c.durability, n).result,
                WriteResult::kWriteFailed);
      EXPECT_EQ(ReadFileBytes(name), before) << "barrier " << n;
    }
  }
  DiscardIoStatus();
}

// A durable write whose last barrier fails is undone; where a write of the
// undo fails too, as on a disk that goes on failing, what stays must still
// be an archive: the length field never promises more than the file holds
// (a shrink has cut the file before its last barrier).
TEST(BarrierFaults, AnUndoThatFailsPartWayLeavesALengthTheFileHolds) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  std::string short_comment(40, 's');
  std::string long_comment(300, 'l');
  struct Case {
    std::string before, after;
  } cases[] = {{short_comment, long_comment}, {long_comment, short_comment}, {long_comment, ""}};
  int undos_failed = 0;
  for (const Case& c : cases) {
    Bytes before = BuildArchive({{"a", "data"}}, c.before);
    std::size_t field = before.size() - c.before.size() - 2;
    auto write_with_faults = [&](std::initializer_list<int> faulty) {
      WriteFileBytes(name, before);
      return WriteWithFaults(
          name, c.after, Durability::kOnDisk, faulty,
          {FileOperation::kWrite, FileOperation::kSync, FileOperation::kTruncate});
    };
    // The operations of a write that holds: its last is the last barrier.
    int last_barrier = write_with_faults({}).operations;
    for (int undo_step = 1; undo_step <= 4; ++undo_step) {
      SCOPED_TRACE(std::to_string(c.before.size()) + " to " + std::to_string(c.after.size()) +
                   ", the undo's operation " + std::to_string(undo_step) + " fails");
      Written written = write_with_faults({last_barrier, last_barrier + undo_step});
      EXPECT_EQ(written.result, WriteResult::kWriteFailed);
      // The undo says whether it held: it did where it had fewer steps.
      bool undo_failed = written.operations >= last_barrier + undo_step;
      EXPECT_EQ(written.put_back, !undo_failed);
      undos_failed += undo_failed ? 1 : 0;
      Bytes after = ReadFileBytes(name);
      ASSERT_GE(after.size(), field + 2);
      std::size_t stated = after[field] | (after[field + 1] << 8);
      EXPECT_LE(field + 2 + stated, after.size());
    }
  }
  EXPECT_GE(undos_failed, 6);  // grow: 2 steps; shrink and clear: 3 each
}
