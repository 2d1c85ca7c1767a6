#include "main/sync_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/test_files.h"
#include "text/comment_text.h"

namespace {

constinit SyncWindow Window;
Comment TheComment;

const std::string kNew = "the new comment";

Bytes Archive(const std::string& comment) { return BuildArchive({{"A.TXT", "abc"}}, comment); }

class SyncWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheComment.length = kNew.size();
    std::copy(kNew.begin(), kNew.end(), TheComment.bytes.begin());
  }
  void TearDown() override { FinishWindow(Window); }

  // Scans the archive into the window; gives the scan's result and the
  // archive it went into.
  ScanResult Scan(const std::string& name, OpenArchive*& archive) {
    archive = &NextArchive(Window);
    return OpenArchiveComment(
               PathName(Path(name)), EntryKind::kUnknown, *archive,
               {.take_comment_to_file_end = true, .lock_wait = WindowLockWait(Window)})
        .result;
  }

  // Scans the archive and takes it into the window, written or kept.
  OpenArchive& Take(const std::string& name) {
    OpenArchive* archive = nullptr;
    EXPECT_EQ(Scan(name, archive), ScanResult::kCommentRead);
    if (WouldChange(*archive, TheComment, false)) {
      EXPECT_EQ(WriteFirstHalf(Window, *archive, TheComment, false).result, WriteResult::kWritten);
    } else {
      KeepForBarrier(Window, TheComment);
    }
    EXPECT_TRUE(IsKept(Window, *archive));
    return *archive;
  }

  std::string Path(const std::string& name) const { return directory_.File(name); }

  TemporaryDirectory directory_;
};

}  // namespace

// The first halves leave each archive as readers saw it before (a growing
// comment has the old length still); the window's end finishes each, in
// the order they came, and closes them.
TEST_F(SyncWindowTest, EndingTheWindowFinishesEveryArchive) {
  WriteFileBytes(Path("grows.zip"), Archive("old"));
  WriteFileBytes(Path("shrinks.zip"), Archive(std::string(100, 'o')));
  WriteFileBytes(Path("holds.zip"), Archive(kNew));
  OpenArchive& grows = Take("grows.zip");
  Take("shrinks.zip");
  OpenArchive& holds = Take("holds.zip");
  EXPECT_EQ(Window.count, 3u);
  EXPECT_FALSE(IsFull(Window));
  Bytes half = Archive("old");
  half.resize(half.size() - 3);
  for (char c : kNew) half.push_back(static_cast<std::uint8_t>(c));  // behind the old length
  EXPECT_EQ(ReadFileBytes(Path("grows.zip")), half);
  std::span<const WindowResult> results = FinishWindow(Window);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].archive, &grows);
  EXPECT_EQ(results[2].archive, &holds);
  for (const WindowResult& result : results) {
    EXPECT_EQ(result.outcome.result, WriteResult::kWritten);
    EXPECT_EQ(result.archive->file.descriptor, -1);
  }
  for (const char* name : {"grows.zip", "shrinks.zip", "holds.zip"})
    EXPECT_EQ(ReadFileBytes(Path(name)), Archive(kNew)) << name;
  EXPECT_EQ(Window.count, 0u);
  EXPECT_TRUE(FinishWindow(Window).empty());
}

// While the window holds archives, a lock held elsewhere (here by the
// window itself, for an archive named twice) makes the scan give way, and
// so does a lack of descriptors: the window must end first. So does an
// archive opened that the window holds (named twice where there are no
// locks). An empty window waits, and an open failure of another kind is the
// archive's own.
TEST_F(SyncWindowTest, TheWindowEndsBeforeAWait) {
  WriteFileBytes(Path("a.zip"), Archive("old"));
  WriteFileBytes(Path("b.zip"), Archive("old"));
  OpenArchive* archive = nullptr;
  EXPECT_EQ(WindowLockWait(Window), LockWait::kWait);
  OpenArchive& held = Take("a.zip");
  EXPECT_EQ(WindowLockWait(Window), LockWait::kGiveWay);
  ScanOutcome busy{ScanResult::kLockBusy, {}, 0, 0};
  ScanOutcome short_of_descriptors{ScanResult::kOpenFailed, {4, EMFILE}, 0, 0};
  ScanOutcome missing{ScanResult::kOpenFailed, {2, ENOENT}, 0, 0};
  ScanOutcome read{ScanResult::kCommentRead, {}, 0, 0};
  EXPECT_EQ(Scan("a.zip", archive), ScanResult::kLockBusy);
  EXPECT_TRUE(MustEndBefore(Window, busy, *archive));
  EXPECT_TRUE(MustEndBefore(Window, short_of_descriptors, *archive));
  EXPECT_FALSE(MustEndBefore(Window, missing, *archive));
  EXPECT_EQ(Scan("b.zip", archive), ScanResult::kCommentRead);
  EXPECT_FALSE(MustEndBefore(Window, read, *archive));
  archive->file.inode = held.file.inode;  // as a second open of a.zip without a lock
  EXPECT_TRUE(MustEndBefore(Window, read, *archive));
  CloseArchive(*archive);
  EXPECT_EQ(FinishWindow(Window).size(), 1u);
  EXPECT_FALSE(MustEndBefore(Window, short_of_descriptors, *archive));
  OpenArchive& again = Take("a.zip");
  EXPECT_TRUE(again.stored.text() == kNew);  // the first write is on the disk
}

TEST_F(SyncWindowTest, FullAfterItsArchives) {
  for (std::size_t i = 0; i < kWindowArchives; ++i) {
    EXPECT_FALSE(IsFull(Window));
    std::string name = std::to_string(i) + ".zip";
    WriteFileBytes(Path(name), Archive("old"));
    Take(name);
  }
  EXPECT_TRUE(IsFull(Window));
  EXPECT_EQ(FinishWindow(Window).size(), kWindowArchives);
  EXPECT_EQ(ReadFileBytes(Path("0.zip")), Archive(kNew));
}

// Where descriptors are few, the window is full while it leaves four free.
TEST_F(SyncWindowTest, FullWhileItLeavesDescriptorsFree) {
  WriteFileBytes(Path("0.zip"), Archive("old"));
  Take("0.zip");
  int first = Window.slots[0].archive.file.descriptor;
  Window.descriptor_limit = first + 6;  // room for two more, and four to spare
  EXPECT_FALSE(IsFull(Window));
  for (std::string name : {"1.zip", "2.zip"}) {
    WriteFileBytes(Path(name), Archive("old"));
    Take(name);
  }
  EXPECT_TRUE(IsFull(Window));
  EXPECT_EQ(Window.count, 3u);
  EXPECT_EQ(FinishWindow(Window).size(), 3u);
  Window.descriptor_limit = 0;
}
