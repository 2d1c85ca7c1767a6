// The barriers go through the fault points: one for each fdatasync or
// syncfs they make, so that the count shows which they chose, and an
// injected fault fails them as an I/O error of the disk would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/fault_injection.h"
#include "platform/files/files.h"
#include "support/test_files.h"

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
