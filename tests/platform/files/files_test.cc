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

}  // namespace

TEST(OpenStatus, MapsFailuresToDosNumbers) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("plain.zip"), "x");
  WriteFileText(directory.File("locked.zip"), "x");
  chmod(directory.File("locked.zip").c_str(), 0444);
  mkdir(directory.File("dir.zip").c_str(), 0755);
  mkfifo(directory.File("fifo.zip").c_str(), 0644);
  symlink("plain.zip", directory.File("link.zip").c_str());
  symlink("dir.zip", directory.File("dirlink.zip").c_str());
  symlink("none.zip", directory.File("dangling.zip").c_str());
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

Opened OpenListed(const std::string& name, EntryKind kind) {
  DiscardIoStatus();
  OpenOutcome outcome = OpenForUpdate(file, PathName(name), kind);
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
  for (const Case& c : cases) {
    Opened opened = OpenListed(directory.File(c.name), c.kind);
    EXPECT_EQ(opened.outcome, c.opened.outcome) << c.what;
    EXPECT_EQ(opened.status, c.opened.status) << c.what;
    EXPECT_EQ(opened.bytes, c.opened.bytes) << c.what;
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

// An open that gives way returns at once where another open file holds the
// lock, this process's own too (a name given twice), and leaves nothing
// open; once the lock is free it opens and locks as any open.
TEST(OpenForUpdate, GivingWayToAHeldLock) {
  TemporaryDirectory directory;
  std::string name = directory.File("a.zip");
  WriteFileText(name, "x");
  static File holder;
  static File giving_way;
  DiscardIoStatus();
  ASSERT_EQ(OpenForUpdate(holder, PathName(name)), OpenOutcome::kOpened);
  for (EntryKind kind : {EntryKind::kUnknown, EntryKind::kRegular}) {
    EXPECT_EQ(OpenForUpdate(giving_way, PathName(name), kind, LockWait::kGiveWay),
              OpenOutcome::kLockBusy);
    EXPECT_EQ(giving_way.descriptor, -1);
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  CloseFile(holder);
  ASSERT_EQ(OpenForUpdate(giving_way, PathName(name), EntryKind::kUnknown, LockWait::kGiveWay),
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
std::thread WriteLater(std::function<int()> open_writer, std::string text, int pause_ms) {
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
