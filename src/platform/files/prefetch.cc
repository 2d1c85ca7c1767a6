#include "platform/files/prefetch.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/fault_points.h"

namespace {

// Cleared when the kernel or the file system cannot read without waiting;
// every read then waits, as it would without the probe.
bool CacheProbeWorks = true;
bool ColdPagesSeen = false;

void MarkCold(File& file) {
  file.cold = true;
  ColdPagesSeen = true;
}

bool ProbeUnsupported(int error) {
  return error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// A hint read that a test build makes fail (0) or come back short.
std::size_t HintCountAllowed(std::size_t count) {
  switch (FaultAt(FileOperation::kPrefetch)) {
    case Fault::kFail:
      return 0;
    case Fault::kShort:
      return count / 2;
    case Fault::kNone:
      return count;
  }
  return count;
}

}  // namespace

std::size_t ReadFromPageCache(File& file, std::uint64_t start, std::size_t count) {
  if (file.cold || !CacheProbeWorks) return 0;
  if (FaultAt(FileOperation::kCachedRead) != Fault::kNone) {
    MarkCold(file);
    return 0;
  }
  iovec target{file.block.data(), count};
  ssize_t got = 0;
  do {
    got = preadv2(file.descriptor, &target, 1, static_cast<off_t>(start), RWF_NOWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    if (errno == EAGAIN) MarkCold(file);
    if (ProbeUnsupported(errno)) CacheProbeWorks = false;
    return 0;  // the waiting read that follows meets any real error itself
  }
  auto read = static_cast<std::size_t>(got);
  if (read < count && start + read < file.length) MarkCold(file);
  return read;
}

bool PageCacheFoundCold() { return ColdPagesSeen; }

bool PrefetchFails() { return FaultAt(FileOperation::kPrefetch) != Fault::kNone; }

void MarkPrefetched(File& file, bool scattered) {
  file.prefetched = true;
  if (scattered) file.read_size = kPageSize;
}

std::size_t ReadHint(const File& file, std::uint64_t offset, std::uint8_t* bytes,
                     std::size_t count) {
  count = HintCountAllowed(count);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got =
        pread(file.descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void RequestPages(const File& file, std::uint64_t offset, std::uint64_t length) {
  if (PrefetchFails()) return;
  posix_fadvise(file.descriptor, static_cast<off_t>(offset), static_cast<off_t>(length),
                POSIX_FADV_WILLNEED);
}

void RequestFileStart(const PathName& name) {
  if (name.overflowed()) return;
  // Never follows a link or waits: whatever the name has become since it was
  // listed, this only asks for pages.
  int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return;
  posix_fadvise(descriptor, 0, kBlockSize, POSIX_FADV_WILLNEED);
  close(descriptor);
}
