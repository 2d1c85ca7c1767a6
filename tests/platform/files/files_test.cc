#include "platform/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace {

int StatusOfOpen(const std::string& name, bool for_update = true) {
  static File file;
  DiscardIoStatus();
  if (for_update) {
    OpenForUpdate(file, PathName(name));
  } else {
    OpenTextForReading(file, PathName(name));
  }
  int status = TakeIoStatus();
  CloseFile(file);
  DiscardIoStatus();
  return status;
}

File file;

// A file, a read-only file, a directory, a FIFO, links to the file, the
// read-only file and the directory, and a link to nothing.
void MakeEntriesOfEveryKind(const TemporaryDirectory& directory) {
  WriteFileText(directory.File("plain.zip"), "x");
  WriteFileText(directory.File("locked.zip"), "x");
  chmod(directory.File("locked.zip").c_str(), 0444);
  mkdir(directory.File("dir.zip").c_str(), 0755);
  mkfifo(directory.File("fifo.zip").c_str(), 0644);
  symlink("plain.zip", directory.File("link.zip").c_str());
  symlink("locked.zip", directory.File("lockedlink.zip").c_str());
  symlink("dir.zip", directory.File("dirlink.zip").c_str());
  symlink("none.zip", directory.File("dangling.zip").c_str());
}

}  // namespace

TEST(OpenStatus, MapsFailuresToDosNumbers) {
  TemporaryDirectory directory;
  MakeEntriesOfEveryKind(directory);
  // A FIFO is refused as an archive; as text it waits for a writer (below).
  EXPECT_EQ(StatusOfOpen(directory.File("fifo.zip")), kAccessDenied);
  struct Case {
    std::string name;
    int update_status;
    int read_status;
  } cases[] = {
      {directory.File("plain.zip"), 0, 0},
      {directory.File("missing.zip"), kFileNotFound, kFileNotFound},
      {directory.File("nodir/a.zip"), kPathNotFound, kPathNotFound},
      {directory.File("plain.zip/a.zip"), kPathNotFound, kPathNotFound},
      {directory.File(std::string(300, 'n')), kPathNotFound, kPathNotFound},
      {directory.File("dir.zip"), kAccessDenied, kAccessDenied},
      {directory.File("locked.zip"), kAccessDenied, 0},
      {directory.File("link.zip"), 0, 0},
      {directory.File("dirlink.zip"), kAccessDenied, kAccessDenied},
      {directory.File("dangling.zip"), kFileNotFound, kFileNotFound},
      {"/dev/null", kAccessDenied, 0},  // a character device is text, never an archive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusOfOpen(c.name), c.update_status) << c.name;
    EXPECT_EQ(StatusOfOpen(c.name, false), c.read_status) << c.name;
  }
}

TEST(OpenStatus, SocketIsRefused) {
  TemporaryDirectory directory;
  std::string name = directory.File("sock.zip");
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  name.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(StatusOfOpen(name), kAccessDenied);
  EXPECT_EQ(StatusOfOpen(name, false), kAccessDenied);
  close(listener);
}

TEST(OpenStatus, LetterCaseFallsBackToTheOneMatchingEntry) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("test.zip"), "lower");
  EXPECT_EQ(StatusOfOpen(directory.File("TEST.ZIP")), 0);
  OpenForUpdate(file, PathName(directory.File("test.ZIP")));
  char bytes[5];
  EXPECT_EQ(ReadBytes(file, bytes, 5), 5u);
  EXPECT_EQ(std::string(bytes, 5), "lower");
  CloseFile(file);
  WriteFileText(directory.File("Test.zip"), "upper");
  EXPECT_EQ(StatusOfOpen(directory.File("TEST.ZIP")), kFileNotFound);  // two candidates
  EXPECT_EQ(StatusOfOpen(directory.File("Test.zip")), 0);              // the exact one wins
}

TEST(OpenStatus, ExactLookupOpensOnlyTheNameAsGiven) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("test.zip"), "lower");
  struct Case {
    std::string name;
    int status;
  } cases[] = {
      {directory.File("test.zip"), 0},
      {directory.File("TEST.ZIP"), kFileNotFound},
      {directory.File("nodir/test.zip"), kPathNotFound},  // as the letter-case search tells it
  };
  for (const Case& c : cases) {
    DiscardIoStatus();
    OpenForUpdate(file, PathName(c.name), EntryKind::kUnknown, kWaitForever, NameLookup::kExact);
    EXPECT_EQ(TakeIoStatus(), c.status) << c.name;
    CloseFile(file);
    DiscardIoStatus();
  }
}

namespace {

constexpr uid_t kNobody = 65534;

// True when a child can run as a user without privileges: this user when it
// is not root, nobody when root may become nobody.
bool CanRunUnprivileged() {
  if (geteuid() != 0) return true;
  pid_t child = fork();
  if (child == 0) _exit(setuid(kNobody) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A reader blocked opening the FIFO, which goes on only once something opens
// it for writing: it tells whether anything did.
class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)) {
    mkfifo(path_.c_str(), 0644);
    reader_ = std::thread([this] {
      int descriptor = open(path_.c_str(), O_RDONLY);
      opened_for_writing_ = true;
      close(descriptor);
    });
  }
  ~FifoWatch() {
    if (!opened_for_writing_) close(open(path_.c_str(), O_WRONLY));  // lets the reader go
    reader_.join();
    unlink(path_.c_str());
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;
  // Waits a little for a writer's open to reach the reader.
  bool OpenedForWriting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return opened_for_writing_;
  }

 private:
  std::string path_;
  std::atomic<bool> opened_for_writing_{false};
  std::thread reader_;
};

struct Opened {
  OpenOutcome outcome;
  int status;
  std::string bytes;  // the first bytes, when opened
};

Opened OpenListed(const std::string& name, EntryKind kind,
                  ArchiveAccess access = ArchiveAccess::kUpdate) {
  DiscardIoStatus();
  OpenOutcome outcome = OpenArchiveFile(file, PathName(name), kind, {access});
  int status = TakeIoStatus();
  char bytes[16] = {};
  std::size_t read = outcome == OpenOutcome::kOpened ? ReadBytes(file, bytes, sizeof bytes) : 0;
  EXPECT_EQ(file.descriptor >= 0, outcome == OpenOutcome::kOpened) << name;
  CloseFile(file);
  DiscardIoStatus();
  return {outcome, status, std::string(bytes, read)};
}

}  // namespace

// The system refusing a file, not the file's own permission bits: a file in
// a directory that may not be searched is access denied (5), for both opens.
TEST(OpenStatusDeathTest, RefusedBySystemIsAccessDenied) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "root cannot become nobody here";
  TemporaryDirectory directory;
  ASSERT_EQ(mkdir(directory.File("closed").c_str(), 0755), 0);
  std::string name = directory.File("closed/a.zip");
  WriteFileText(name, "x");
  ASSERT_EQ(chmod(directory.File("closed").c_str(), 0), 0);
  for (bool for_update : {true, false}) {
    EXPECT_EXIT(
        {
          if (geteuid() == 0 && setuid(kNobody) != 0) _exit(0);
          _exit(StatusOfOpen(name, for_update));
        },
        ::testing::ExitedWithCode(kAccessDenied), "")
        << (for_update ? "for update" : "as text");
  }
  chmod(directory.File("closed").c_str(), 0755);
}

// Out of descriptors: too many open files (4).
TEST(OpenStatusDeathTest, OutOfDescriptorsIsTooManyOpenFiles) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  EXPECT_EXIT(
      {
        int lowest_free = dup(STDERR_FILENO);
        close(lowest_free);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &limit);
        _exit(StatusOfOpen(name));
      },
      ::testing::ExitedWithCode(kTooManyOpenFiles), "");
}

TEST(OpenForUpdate, SymbolicLinksAreFollowedOnlyWhereNamedOnTheirOwn) {
  TemporaryDirectory directory;
  TemporaryDirectory outside;
  WriteFileText(directory.File("plain.zip"), "inside");
  WriteFileText(outside.File("other.zip"), "outside");
  symlink(outside.File("other.zip").c_str(), directory.File("link.zip").c_str());
  symlink("/dev/null", directory.File("null.zip").c_str());
  struct Case {
    const char* what;
    std::string name;
    EntryKind kind;
    Opened opened;
  } cases[] = {
      {"a listed regular file",
       "plain.zip",
       EntryKind::kRegular,
       {OpenOutcome::kOpened, 0, "inside"}},
      {"a listed symbolic link",
       "link.zip",
       EntryKind::kSymlink,
       {OpenOutcome::kSymbolicLink, kPathNotFound, ""}},
      {"a symbolic link in the place of a listed regular file",
       "link.zip",
       EntryKind::kRegular,
       {OpenOutcome::kSymbolicLink, kPathNotFound, ""}},
      {"a link to a device in the place of a listed regular file",
       "null.zip",
       EntryKind::kRegular,
       {OpenOutcome::kSymbolicLink, kPathNotFound, ""}},
      {"a symbolic link named on its own",
       "link.zip",
       EntryKind::kUnknown,
       {OpenOutcome::kOpened, 0, "outside"}},
      {"a link to a device named on its own",
       "null.zip",
       EntryKind::kUnknown,
       {OpenOutcome::kFailed, kAccessDenied, ""}},
      {"a listed regular file that is gone",
       "gone.zip",
       EntryKind::kRegular,
       {OpenOutcome::kFailed, kFileNotFound, ""}},
  };
  // Opened for reading only, an archive follows the same rules.
  for (ArchiveAccess access :
       {ArchiveAccess::kUpdate, ArchiveAccess::kRead, ArchiveAccess::kReadIfWritable}) {
    for (const Case& c : cases) {
      Opened opened = OpenListed(directory.File(c.name), c.kind, access);
      EXPECT_EQ(opened.outcome, c.opened.outcome) << c.what << " " << static_cast<int>(access);
      EXPECT_EQ(opened.status, c.opened.status) << c.what << " " << static_cast<int>(access);
      EXPECT_EQ(opened.bytes, c.opened.bytes) << c.what << " " << static_cast<int>(access);
    }
  }
}

TEST(OpenForUpdate, NoFifoIsOpenedForWriting) {
  TemporaryDirectory directory;
  std::string fifo = directory.File("fifo");
  symlink(fifo.c_str(), directory.File("link.zip").c_str());
  struct Case {
    const char* what;
    std::string name;
    EntryKind kind;
    OpenOutcome outcome;
  } cases[] = {
      {"a FIFO named on its own", fifo, EntryKind::kUnknown, OpenOutcome::kFailed},
      {"a link to it named on its own", directory.File("link.zip"), EntryKind::kUnknown,
       OpenOutcome::kFailed},
      {"a link to it listed", directory.File("link.zip"), EntryKind::kSymlink,
       OpenOutcome::kSymbolicLink},
      {"a link to it in the place of a listed regular file", directory.File("link.zip"),
       EntryKind::kRegular, OpenOutcome::kSymbolicLink},
      {"a FIFO listed", fifo, EntryKind::kOther, OpenOutcome::kFailed},
  };
  for (const Case& c : cases) {
    FifoWatch watch(fifo);
    EXPECT_EQ(OpenListed(c.name, c.kind).outcome, c.outcome) << c.what;
    EXPECT_FALSE(watch.OpenedForWriting()) << c.what;
  }
}

// A lock held elsewhere (another open of the file is another holder) is
// waited for as long as asked: not at all, a second, or until it goes.
TEST(OpenForUpdate, ALockNotFreeInTimeFailsWithStatus33) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  int holder = open(name.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (int seconds : {0, 1}) {
    auto started = std::chrono::steady_clock::now();
    DiscardIoStatus();
    EXPECT_EQ(OpenForUpdate(file, PathName(name), EntryKind::kUnknown, seconds),
              OpenOutcome::kFailed);
    IoFailure failure = TakeIoFailure();
    EXPECT_EQ(failure.status, kLockViolation);
    EXPECT_EQ(failure.error, EWOULDBLOCK);
    EXPECT_EQ(file.descriptor, -1);
    double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(waited, seconds);
    EXPECT_LT(waited, seconds + 0.5);
  }
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flock(holder, LOCK_UN);
  });
  EXPECT_EQ(OpenForUpdate(file, PathName(name), EntryKind::kUnknown, 5), OpenOutcome::kOpened);
  release.join();
  EXPECT_EQ(TakeIoStatus(), 0);
  CloseFile(file);
  close(holder);
}

namespace {

int StatusOfArchiveOpen(const std::string& name, ArchiveAccess access) {
  static File archive;
  DiscardIoStatus();
  OpenArchiveFile(archive, PathName(name), EntryKind::kUnknown, {access});
  int status = TakeIoStatus();
  CloseFile(archive);
  DiscardIoStatus();
  return status;
}

}  // namespace

// Read only, an archive is what an update takes, and also a file without
// any write permission bit. Checked for its write access, it fails exactly
// where the open for update fails.
TEST(OpenArchiveFile, ReadingTakesOneWithoutWriteBitsAndTellsAnUpdatesStatus) {
  TemporaryDirectory directory;
  MakeEntriesOfEveryKind(directory);
  struct Case {
    std::string name;
    int read_status;
  } cases[] = {
      {directory.File("plain.zip"), 0},
      {directory.File("PLAIN.ZIP"), 0},
      {directory.File("locked.zip"), 0},
      {directory.File("lockedlink.zip"), 0},
      {directory.File("link.zip"), 0},
      {directory.File("missing.zip"), kFileNotFound},
      {directory.File("dangling.zip"), kFileNotFound},
      {directory.File("nodir/a.zip"), kPathNotFound},
      {directory.File("dir.zip"), kAccessDenied},
      {directory.File("fifo.zip"), kAccessDenied},
      {"/dev/null", kAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusOfArchiveOpen(c.name, ArchiveAccess::kRead), c.read_status) << c.name;
    EXPECT_EQ(StatusOfArchiveOpen(c.name, ArchiveAccess::kReadIfWritable), StatusOfOpen(c.name))
        << c.name;
  }
  EXPECT_EQ(StatusOfOpen(directory.File("locked.zip")), kAccessDenied);
}

// Without privileges, a file of another owner: O_NOATIME is not allowed,
// and the open goes on without it; the file may not be written, which the
// check for write access tells.
TEST(OpenArchiveFileDeathTest, ReadingAnotherUsersFile) {
  if (!CanRunUnprivileged() || geteuid() != 0) GTEST_SKIP() << "needs root, to become nobody";
  TemporaryDirectory directory;
  chmod(directory.path().c_str(), 0755);
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  struct Case {
    ArchiveAccess access;
    int status;
  } cases[] = {{ArchiveAccess::kRead, 0},
               {ArchiveAccess::kReadIfWritable, kAccessDenied},
               {ArchiveAccess::kUpdate, kAccessDenied}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (setuid(kNobody) != 0) _exit(100);
          _exit(StatusOfArchiveOpen(name, c.access));
        },
        ::testing::ExitedWithCode(c.status), "")
        << static_cast<int>(c.access);
  }
}

namespace {

std::int64_t AccessTimeOf(const std::string& name) {
  struct stat info {};
  stat(name.c_str(), &info);
  return static_cast<std::int64_t>(info.st_atim.tv_sec) * 1000000000 + info.st_atim.tv_nsec;
}

// Sets the access time well before the modification time, so that a read
// changes it even where the file system updates it only then (relatime).
void MakeAccessTimeOld(const std::string& name) {
  struct stat info {};
  stat(name.c_str(), &info);
  timespec times[2] = {info.st_mtim, {0, UTIME_OMIT}};
  times[0].tv_sec -= 1000;
  utimensat(AT_FDCWD, name.c_str(), times, 0);
}

std::int64_t AccessTimeAfterReading(const std::string& name, ArchiveAccess access) {
  MakeAccessTimeOld(name);
  std::int64_t before = AccessTimeOf(name);
  static File archive;
  DiscardIoStatus();
  OpenArchiveFile(archive, PathName(name), EntryKind::kUnknown, {access});
  char byte = 0;
  EXPECT_EQ(ReadBytes(archive, &byte, 1), 1u);
  CloseFile(archive);
  EXPECT_EQ(TakeIoStatus(), 0);
  return AccessTimeOf(name) - before;
}

}  // namespace

TEST(OpenArchiveFile, ReadingKeepsTheAccessTime) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  if (AccessTimeAfterReading(name, ArchiveAccess::kUpdate) == 0) {
    GTEST_SKIP() << "this file system does not change access times on reads";
  }
  EXPECT_EQ(AccessTimeAfterReading(name, ArchiveAccess::kRead), 0);
  EXPECT_EQ(AccessTimeAfterReading(name, ArchiveAccess::kReadIfWritable), 0);
}

namespace {

// Opens the archive in a thread of its own; tells whether the open is done.
class OpenInThread {
 public:
  OpenInThread(const std::string& name, ArchiveAccess access)
      : thread_([this, name, access] {
          OpenArchiveFile(archive_, PathName(name), EntryKind::kUnknown, {access});
          done_ = true;
        }) {}
  ~OpenInThread() {
    thread_.join();
    CloseFile(archive_);
    DiscardIoStatus();
  }
  OpenInThread(const OpenInThread&) = delete;
  OpenInThread& operator=(const OpenInThread&) = delete;
  // Waits up to the time given for the open to be done.
  bool DoneWithin(int ms) {
    for (int waited = 0; !done_ && waited < ms; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done_;
  }

 private:
  File archive_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

// Readers share the lock; a reader waits for an update to finish, and an
// update for the readers.
TEST(OpenArchiveFile, ReadingHoldsASharedLock) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  struct Case {
    int held;
    ArchiveAccess access;
    bool waits;
  } cases[] = {
      {LOCK_SH, ArchiveAccess::kRead, false},
      {LOCK_SH, ArchiveAccess::kReadIfWritable, false},
      {LOCK_SH, ArchiveAccess::kUpdate, true},
      {LOCK_EX, ArchiveAccess::kRead, true},
      {LOCK_EX, ArchiveAccess::kReadIfWritable, true},
  };
  for (const Case& c : cases) {
    int holder = open(name.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, c.held), 0);
    OpenInThread opening(name, c.access);
    EXPECT_EQ(opening.DoneWithin(c.waits ? 200 : 5000), !c.waits) << static_cast<int>(c.access);
    close(holder);
    EXPECT_TRUE(opening.DoneWithin(5000)) << static_cast<int>(c.access);
  }
}

// An open that gives way returns at once where another open file holds the
// lock, this process's own too (a name given twice), and leaves nothing
// open; once the lock is free it opens and locks as any open.
TEST(OpenForUpdate, GivingWayToAHeldLock) {
  const ArchiveOpenOptions kGiveWay{ArchiveAccess::kUpdate, kWaitForever, NameLookup::kIgnoringCase,
                                    LockWait::kGiveWay};
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  static File holder;
  static File giving_way;
  DiscardIoStatus();
  ASSERT_EQ(OpenForUpdate(holder, PathName(name)), OpenOutcome::kOpened);
  for (EntryKind kind : {EntryKind::kUnknown, EntryKind::kRegular}) {
    EXPECT_EQ(OpenArchiveFile(giving_way, PathName(name), kind, kGiveWay), OpenOutcome::kLockBusy);
    EXPECT_EQ(giving_way.descriptor, -1);
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  CloseFile(holder);
  ASSERT_EQ(OpenArchiveFile(giving_way, PathName(name), EntryKind::kUnknown, kGiveWay),
            OpenOutcome::kOpened);
  int other = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);  // the lock is held
  close(other);
  CloseFile(giving_way);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(IoStatus, TakingItClearsIt) {
  DiscardIoStatus();
  OpenForUpdate(file, PathName("/no/such/file"));
  EXPECT_EQ(TakeIoStatus(), kPathNotFound);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST(BlockTransfers, ReadsWritesAndPositions) {
  TemporaryDirectory directory;
  std::string name = directory.File("data");
  std::string content;
  for (std::size_t i = 0; i < kBlockSize * 2 + 100; ++i) content += static_cast<char>('a' + i % 26);
  WriteFileText(name, content);
  OpenForUpdate(file, PathName(name));
  ASSERT_EQ(TakeIoStatus(), 0);
  char bytes[16];
  // Across a block boundary.
  SeekTo(file, static_cast<std::uint32_t>(kBlockSize - 3));
  ASSERT_EQ(ReadBytes(file, bytes, 6), 6u);
  EXPECT_EQ(std::string(bytes, 6), content.substr(kBlockSize - 3, 6));
  ASSERT_EQ(ReadBytes(file, bytes, 2), 2u);  // the position advanced
  EXPECT_EQ(std::string(bytes, 2), content.substr(kBlockSize + 3, 2));
  // Near, at and past the end.
  SeekTo(file, static_cast<std::uint32_t>(content.size() - 4));
  EXPECT_EQ(ReadBytes(file, bytes, 16), 4u);
  EXPECT_EQ(ReadBytes(file, bytes, 16), 0u);
  SeekTo(file, static_cast<std::uint32_t>(content.size() + 1000));
  EXPECT_EQ(ReadBytes(file, bytes, 16), 0u);
  EXPECT_EQ(TakeIoStatus(), 0);
  // A write is seen by later reads, and lengthens the file.
  SeekTo(file, 10);
  EXPECT_EQ(WriteBytes(file, "XYZ", 3), 3u);
  SeekTo(file, 9);
  ASSERT_EQ(ReadBytes(file, bytes, 5), 5u);
  EXPECT_EQ(std::string(bytes, 5), std::string("j") + "XYZ" + "n");
  SeekTo(file, static_cast<std::uint32_t>(content.size() - 1));
  EXPECT_EQ(WriteBytes(file, "123", 3), 3u);
  EXPECT_EQ(FileLength(file), content.size() + 2);
  SeekTo(file, static_cast<std::uint32_t>(content.size() - 1));
  EXPECT_EQ(ReadBytes(file, bytes, 16), 3u);
  TruncateFile(file, 5);
  EXPECT_EQ(FileLength(file), 5u);
  SeekTo(file, 0);
  EXPECT_EQ(ReadBytes(file, bytes, 16), 5u);
  CloseFile(file);
  EXPECT_EQ(TakeIoStatus(), 0);
}

// A read that starts in front of the cached block and reaches into it, or
// past it, is served from the file, not from the wrong end of the block.
TEST(BlockTransfers, ReadsStartingInFrontOfTheCachedBlock) {
  TemporaryDirectory directory;
  std::string name = directory.File("data");
  std::string content;
  for (std::size_t i = 0; i < kBlockSize * 3; ++i) content += static_cast<char>('a' + i % 23);
  WriteFileText(name, content);
  OpenForUpdate(file, PathName(name));
  ASSERT_EQ(TakeIoStatus(), 0);
  std::vector<char> bytes(kBlockSize * 2);
  for (std::size_t back : {std::size_t{1}, std::size_t{3}, kBlockSize / 2}) {
    for (std::size_t count : {std::size_t{2}, back + 5, kBlockSize + back, kBlockSize * 2}) {
      SeekTo(file, kBlockSize * 2);
      ASSERT_EQ(ReadBytes(file, bytes.data(), 1), 1u);  // caches the third block
      std::uint64_t start = kBlockSize * 2 - back;
      SeekTo(file, start);
      std::size_t expected = std::min<std::size_t>(count, content.size() - start);
      ASSERT_EQ(ReadBytes(file, bytes.data(), count), expected) << back << " " << count;
      EXPECT_EQ(std::string(bytes.data(), expected), content.substr(start, expected))
          << back << " " << count;
    }
  }
  CloseFile(file);
  EXPECT_EQ(TakeIoStatus(), 0);
}

namespace {

std::string FieldsOf(const std::string& name) {
  OpenTextForReading(file, PathName(name));
  EXPECT_EQ(TakeIoStatus(), 0) << name;
  std::string fields;
  while (!AtEndOfText(file)) {
    fields += "[" + std::string(ReadTextField(file, 5).view()) + "]";
    SkipToNextLine(file);
  }
  CloseFile(file);
  return fields;
}

std::string ReadAllFields(const std::string& text) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("h.txt"), text);
  return FieldsOf(directory.File("h.txt"));
}

// Writes the text into the descriptor from another thread, after a pause.
std::thread WriteLater(const std::function<int()>& open_writer, const std::string& text,
                       int pause_ms) {
  return std::thread([open_writer, text, pause_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    int descriptor = open_writer();
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t put =
          write(descriptor, text.data() + done, std::min<std::size_t>(4096, text.size() - done));
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    close(descriptor);
  });
}

}  // namespace

// A FIFO is read once its writer comes, however late: never as empty.
TEST(TextStreams, FifoWaitsForItsWriter) {
  TemporaryDirectory directory;
  std::string name = directory.File("fifo");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  std::thread writer =
      WriteLater([name] { return open(name.c_str(), O_WRONLY); }, "one\ntwo\r\n", 300);
  EXPECT_EQ(FieldsOf(name), "[one][two]");
  writer.join();
}

// A pipe is read block by block as its bytes come, past the block size.
TEST(TextStreams, PipeAcrossBlocks) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string text = std::string(kBlockSize * 2 + 100, 'x') + "\nend\n\x1a" + "after";
  std::thread writer = WriteLater([ends] { return ends[1]; }, text, 50);
  EXPECT_EQ(FieldsOf("/proc/self/fd/" + std::to_string(ends[0])), "[xxxxx][end]");
  writer.join();
  close(ends[0]);
  EXPECT_EQ(FieldsOf("/dev/null"), "");
}

TEST(TextReading, FieldsAndLines) {
  struct Case {
    std::string text;
    std::string fields;
  } cases[] = {
      {"", ""},
      {"ab\r\ncd", "[ab][cd]"},
      {"ab\rcd\r", "[ab][cd]"},
      {"ab\r\n\r\n", "[ab][]"},
      {"a\nb\nc\r\nd", "[a][b][c][d]"},  // a lone LF ends a line
      {"a\n\rb", "[a][][b]"},            // LF CR: two line ends
      {"abcdefgh\r\nx", "[abcde][x]"},   // the rest of a long line is skipped
      {"ab\x1a"
       "cd\r\n",
       "[ab]"},  // Ctrl-Z ends the text
      {"ab\r\n\x1a"
       "cd",
       "[ab]"},
      {"ab\r\r\n", "[ab][]"},  // one LF belongs to the line end
      {"ab\r\n\n", "[ab][]"},
      {"abcdefgh\nx", "[abcde][x]"},  // the rest is skipped up to the LF
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAllFields(c.text), c.fields);
}

namespace {

File second_file;
File third_file;

// A directory on another file system than the temporary files, if any.
bool OtherFileSystem(const TemporaryDirectory& directory, const char* path) {
  struct stat here {};
  struct stat there {};
  return stat(directory.path().c_str(), &here) == 0 && stat(path, &there) == 0 &&
         here.st_dev != there.st_dev && access(path, W_OK) == 0;
}

}  // namespace

TEST(Barriers, KeepTheFilesAsWritten) {
  TemporaryDirectory directory;
  DiscardIoStatus();
  File* files[] = {&file, &second_file, &third_file};
  for (int i = 0; i < 3; ++i) {
    WriteFileText(directory.File(std::to_string(i)), "abc");
    OpenForUpdate(*files[i], PathName(directory.File(std::to_string(i))));
    SeekTo(*files[i], 3);
    EXPECT_EQ(WriteBytes(*files[i], "def", 3), 3u);
  }
  ASSERT_EQ(TakeIoStatus(), 0);
  SyncFileData(file);
  EXPECT_EQ(TakeIoStatus(), 0);
  SyncFiles(files);
  EXPECT_EQ(TakeIoStatus(), 0);
  SyncFiles({});
  EXPECT_EQ(TakeIoStatus(), 0);
  for (File* each : files) CloseFile(*each);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFileBytes(directory.File(std::to_string(i))), BytesOf("abcdef"));
}

// A character device holds no data to write back: its barrier fails with
// the errno of the call, as a disk's I/O error would, and a set that holds
// it gets a barrier for each file, since it lies on a file system apart.
TEST(Barriers, AFailureIsTheStatusWithTheCallsErrno) {
  TemporaryDirectory directory;
  if (!OtherFileSystem(directory, "/dev/null"))
    GTEST_SKIP() << "/dev is not a file system of its own";
  WriteFileText(directory.File("here"), "here");
  DiscardIoStatus();
  OpenTextForReading(file, PathName("/dev/null"));
  OpenForUpdate(second_file, PathName(directory.File("here")));
  ASSERT_EQ(TakeIoStatus(), 0);
  SyncFileData(file);
  IoFailure failure = TakeIoFailure();
  EXPECT_EQ(failure.error, EINVAL);
  EXPECT_EQ(failure.status, kGeneralFailure);
  File* files[] = {&file, &second_file};
  SyncFiles(files);
  EXPECT_EQ(file.barrier_error, EINVAL);
  EXPECT_EQ(second_file.barrier_error, 0);
  failure = TakeIoFailure();
  EXPECT_EQ(failure.error, EINVAL);
  EXPECT_EQ(failure.status, kGeneralFailure);
  CloseFile(file);
  CloseFile(second_file);
  DiscardIoStatus();
}
