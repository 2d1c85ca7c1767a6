#include "archive/local_header_prefetch.h"

#include <algorithm>
#include <array>

#include "archive/little_endian.h"
#include "archive/zip_records.h"
#include "platform/files/prefetch.h"

namespace {

// The end of the archive that holds the end record, and then each piece of
// the central directory in turn.
constexpr std::size_t kTailSize = 65535 + kEndRecordSize;
std::array<std::uint8_t, kTailSize> Bytes;

// Members closer together than a block: the walk reads every block in turn,
// and the kernel's readahead of those sequential reads serves it as well as
// any request would (asking for the whole archive measured slower).
constexpr std::uint64_t kDenseSpan = kBlockSize;

// Where the end record says the central directory lies.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
};

// The ZIP64 end record's directory, at the offset the locator `locator` gives.
bool ReadZip64Place(const File& archive, const std::uint8_t* locator, DirectoryPlace& place) {
  std::array<std::uint8_t, kZip64EndRecordSize> record{};
  std::uint64_t offset = DecodeLe64(locator + kZip64LocatorOffsetField);
  if (ReadHint(archive, offset, record.data(), record.size()) != record.size() ||
      !HasSignature(record.data(), kZip64EndRecordSignature)) {
    return false;
  }
  place.entries = DecodeLe64(&record[kZip64EndEntryCountOffset]);
  place.size = DecodeLe64(&record[kZip64EndDirectorySizeOffset]);
  place.offset = DecodeLe64(&record[kZip64EndDirectoryOffsetOffset]);
  return true;
}

// The directory of the end record nearest the end of the file.
bool FindDirectory(const File& archive, DirectoryPlace& place) {
  std::uint64_t length = FileLength(archive);
  std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(length, kTailSize));
  if (tail < kEndRecordSize || ReadHint(archive, length - tail, Bytes.data(), tail) != tail) {
    return false;
  }
  for (std::size_t at = tail - kEndRecordSize + 1; at-- > 0;) {
    const std::uint8_t* record = &Bytes[at];
    if (!HasSignature(record, kEndRecordSignature)) continue;
    if (at >= kZip64LocatorSize &&
        HasSignature(record - kZip64LocatorSize, kZip64LocatorSignature)) {
      return ReadZip64Place(archive, record - kZip64LocatorSize, place);
    }
    place.entries = DecodeLe16(&record[kEndEntryCountOffset]);
    place.size = DecodeLe32(&record[kEndDirectorySizeOffset]);
    place.offset = DecodeLe32(&record[kEndDirectoryOffsetOffset]);
    return true;
  }
  return false;
}

// Runs of whole pages asked for as one request.
struct PageRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // 0: nothing pending
};

void Flush(const File& archive, PageRun& run) {
  if (run.end > run.start) RequestPages(archive, run.start, run.end - run.start);
  run = PageRun{};
}

// Adds the pages of the fixed part of the local header at `offset`: all the
// walk reads of it.
void AddLocalHeader(const File& archive, PageRun& run, std::uint64_t offset) {
  std::uint64_t first = offset - offset % kPageSize;
  std::uint64_t last = offset + kLocalHeaderSize - 1;
  std::uint64_t end = last - last % kPageSize + kPageSize;
  if (run.end != 0 && first <= run.end && first >= run.start) {
    run.end = std::max(run.end, end);
    return;
  }
  Flush(archive, run);
  run = PageRun{first, end};
}

// Asks for each central header's local header, reading the directory piece
// by piece; stops at the first piece or header that does not fit.
void RequestLocalHeaders(const File& archive, const DirectoryPlace& place) {
  std::uint64_t position = place.offset;
  std::uint64_t end = place.offset + place.size;
  PageRun run;
  while (position < end && end - position >= kCentralHeaderSize) {
    std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - position, Bytes.size()));
    if (ReadHint(archive, position, Bytes.data(), piece) != piece) break;
    std::size_t at = 0;
    // A header's lengths may carry `at` past the piece: the next piece
    // starts there.
    while (at < piece && piece - at >= kCentralHeaderSize &&
           HasSignature(&Bytes[at], kCentralHeaderSignature)) {
      AddLocalHeader(archive, run, DecodeLe32(&Bytes[at + kCentralLocalOffsetOffset]));
      at += CentralHeaderLength(&Bytes[at]);
    }
    if (at == 0) break;  // no header here
    position += at;
  }
  Flush(archive, run);
}

}  // namespace

void PrefetchMemberHeaders(File& archive) {
  std::uint64_t length = FileLength(archive);
  DirectoryPlace place;
  // An archive of one block was read whole by the read that found it cold.
  if (length <= kBlockSize || !FindDirectory(archive, place) || place.entries == 0 ||
      place.offset > length || place.size > length - place.offset) {
    MarkPrefetched(archive, false);
    return;
  }
  if (place.offset / place.entries <= kDenseSpan) {
    MarkPrefetched(archive, false);
    return;
  }
  RequestLocalHeaders(archive, place);
  MarkPrefetched(archive, true);
}
