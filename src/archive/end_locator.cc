#include "archive/end_locator.h"

#include <algorithm>
#include <array>
#include <optional>

#include "archive/little_endian.h"
#include "archive/zip_records.h"

namespace {

// The longest comment and the end record in front of it.
constexpr std::size_t kSearchedTail = 65535 + kEndRecordSize;
std::array<std::uint8_t, kSearchedTail> Tail;

// Signatures cannot overlap: the tail holds at most this many candidates.
constexpr std::size_t kMostCandidates = kSearchedTail / sizeof(Signature) + 1;

bool SignatureAt(File& archive, std::uint64_t position, const Signature& signature) {
  std::array<std::uint8_t, 4> bytes{};
  return ReadBytesAt(archive, position, bytes.data(), bytes.size()) &&
         HasSignature(bytes.data(), signature);
}

// What an end record says of its central directory.
struct Directory {
  std::uint64_t end = 0;  // where the directory must end
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  bool entries_modulo_65536 = false;  // the count has 2 bytes
};

// The ZIP64 end record of the end record at `end`, whose locator stands right
// in front of it: at the offset the locator gives, or, when bytes in front
// of the archive shifted it, right in front of the locator. Nothing when
// neither; an archive of no members has its record at offset 0.
std::optional<std::uint64_t> FindZip64EndRecord(File& archive, std::uint64_t end) {
  std::uint64_t locator = end - kZip64LocatorSize;
  std::array<std::uint8_t, 8> stated_bytes{};
  if (!ReadBytesAt(archive, locator + kZip64LocatorOffsetField, stated_bytes.data(), 8)) {
    return std::nullopt;
  }
  std::uint64_t stated = DecodeLe64(stated_bytes.data());
  if (stated <= locator && locator - stated >= kZip64EndRecordSize &&
      SignatureAt(archive, stated, kZip64EndRecordSignature)) {
    return stated;
  }
  if (locator < kZip64EndRecordSize) return std::nullopt;
  std::uint64_t adjacent = locator - kZip64EndRecordSize;
  if (!SignatureAt(archive, adjacent, kZip64EndRecordSignature)) return std::nullopt;
  return adjacent;
}

bool HasZip64Locator(File& archive, std::uint64_t end) {
  return end >= kZip64LocatorSize &&
         SignatureAt(archive, end - kZip64LocatorSize, kZip64LocatorSignature);
}

// The directory of a ZIP64 end record; false when it cannot be read.
bool ReadZip64Directory(File& archive, std::uint64_t record, Directory& directory) {
  std::array<std::uint8_t, kZip64EndRecordSize> bytes{};
  if (!ReadBytesAt(archive, record, bytes.data(), bytes.size())) return false;
  directory.end = record;
  directory.entries = DecodeLe64(&bytes[kZip64EndEntryCountOffset]);
  directory.size = DecodeLe64(&bytes[kZip64EndDirectorySizeOffset]);
  return true;
}

// What the candidate's own records decide, before its directory is walked.
enum class Verdict { kRejected, kAccepted, kWalk };

// A candidate's own verdict, and whether its comment runs past the end of
// the file or ends right at it, which the ways of searching take apart
// (end_locator.h).
struct Judgement {
  Verdict verdict = Verdict::kRejected;
  bool past_end = false;
  bool ends_file = false;
};

// Checks the candidate whose 22 bytes are `record`, at offset `end` of a file
// of `length` bytes, as far as its directory; fills `directory` for the walk.
Judgement CheckCandidate(File& archive, const std::uint8_t* record, std::uint64_t end,
                         std::uint64_t length, Directory& directory) {
  std::uint64_t comment_end = end + kEndRecordSize + DecodeLe16(&record[kCommentLengthOffset]);
  bool past_end = comment_end > length;
  bool ends_file = comment_end == length;
  // A ZIP64 locator with no ZIP64 end record where it points is bytes that
  // only look like one: readers take the record as it stands.
  std::optional<std::uint64_t> zip64_record;
  if (HasZip64Locator(archive, end)) zip64_record = FindZip64EndRecord(archive, end);
  if (!zip64_record || !ReadZip64Directory(archive, *zip64_record, directory)) {
    directory.end = end;
    directory.entries = DecodeLe16(&record[kEndEntryCountOffset]);
    directory.size = DecodeLe32(&record[kEndDirectorySizeOffset]);
    directory.entries_modulo_65536 = true;
    // An empty archive has no directory to check: only its place at the end,
    // which the most lenient readers do not look at either.
    if (directory.entries == 0 && directory.size == 0) {
      return {Verdict::kAccepted, past_end, ends_file};
    }
  }
  return {directory.size > directory.end ? Verdict::kRejected : Verdict::kWalk, past_end,
          ends_file};
}

// The walk over the directories.
//
// From a given start, the chain of central headers (each header's lengths
// lead to the next) is always the same, and it stops at the first position
// that holds no central header. A directory's end holds an end record or a
// ZIP64 end record, never a central header: a directory checks out exactly
// when the chain from its start stops at its end, after as many headers as
// it says. So every candidate needs only where the chain from its start
// stops and how many headers it passed.
//
// Chains from different starts that meet run on together, so all are walked
// at once, the one furthest behind first: where two reach the same position
// they merge, and no position is read twice: the whole search reads each
// central header once, whatever the candidates state.
struct Chain {
  std::uint64_t position = 0;  // its next header, or where it stopped
  std::uint64_t headers = 0;   // passed so far, or in all once it stopped
  // Where it stopped; nowhere when it ran past every candidate's end.
  std::optional<std::uint64_t> stop;
  // Once merged: the chain it runs on in, and how many more headers it had
  // passed than that one where they met (modulo 2^64).
  std::optional<std::uint32_t> merged_into;
  std::uint64_t headers_ahead = 0;
};

struct Candidate {
  std::uint64_t field = 0;  // its comment-length field
  Directory directory;
  std::uint32_t chain = 0;
  bool past_end = false;
};

struct ChainWalk {
  std::array<Candidate, kMostCandidates> candidates{};
  std::size_t candidate_count = 0;
  std::array<Chain, kMostCandidates> chains{};
  std::size_t chain_count = 0;
  // The chains still walking, the one furthest behind on top.
  std::array<std::uint32_t, kMostCandidates> walking{};
  std::size_t walking_count = 0;
  // The chains in the order they merged into others.
  std::array<std::uint32_t, kMostCandidates> merges{};
  std::size_t merge_count = 0;
};
// Initialized at compile time, so that its pages stay untouched until a
// search from the end needs them: filled in at start-up instead, its 1.7 MB
// would be resident in every run.
constinit ChainWalk Walk;

std::uint64_t StartOf(const Candidate& candidate) {
  return candidate.directory.end - candidate.directory.size;
}

// One chain for each distinct start.
void MakeChains() {
  auto by_start = [](const Candidate& a, const Candidate& b) { return StartOf(a) < StartOf(b); };
  std::sort(Walk.candidates.begin(), Walk.candidates.begin() + Walk.candidate_count, by_start);
  Walk.chain_count = 0;
  for (std::size_t i = 0; i < Walk.candidate_count; ++i) {
    Candidate& candidate = Walk.candidates[i];
    if (Walk.chain_count == 0 || Walk.chains[Walk.chain_count - 1].position != StartOf(candidate)) {
      Chain chain;
      chain.position = StartOf(candidate);
      Walk.chains[Walk.chain_count++] = chain;
    }
    candidate.chain = static_cast<std::uint32_t>(Walk.chain_count - 1);
  }
}

bool FurtherAhead(std::uint32_t a, std::uint32_t b) {
  return Walk.chains[a].position > Walk.chains[b].position;
}

void PushWalking(std::uint32_t chain) {
  Walk.walking[Walk.walking_count++] = chain;
  std::push_heap(Walk.walking.begin(), Walk.walking.begin() + Walk.walking_count, FurtherAhead);
}

std::uint32_t PopWalking() {
  std::pop_heap(Walk.walking.begin(), Walk.walking.begin() + Walk.walking_count, FurtherAhead);
  return Walk.walking[--Walk.walking_count];
}

// Merges every other walking chain at the position of `chain` into it.
void MergeChainsAt(std::uint32_t chain) {
  while (Walk.walking_count > 0 &&
         Walk.chains[Walk.walking[0]].position == Walk.chains[chain].position) {
    std::uint32_t other = PopWalking();
    Walk.chains[other].merged_into = chain;
    Walk.chains[other].headers_ahead = Walk.chains[other].headers - Walk.chains[chain].headers;
    Walk.merges[Walk.merge_count++] = other;
  }
}

// Moves `chain` over the central header at its position; false when it stops.
bool StepOver(File& archive, Chain& chain, std::uint64_t last_end) {
  if (chain.position > last_end) return false;
  std::array<std::uint8_t, kCentralHeaderSize> header{};
  if (!ReadBytesAt(archive, chain.position, header.data(), header.size()) ||
      !HasSignature(header.data(), kCentralHeaderSignature)) {
    chain.stop = chain.position;
    return false;
  }
  chain.position += CentralHeaderLength(header.data());
  ++chain.headers;
  return true;
}

// Walks every chain to where it stops, then gives the merged ones their
// stop and count from the chain they ran on in, the last merged first.
void WalkChains(File& archive) {
  std::uint64_t last_end = 0;
  for (std::size_t i = 0; i < Walk.candidate_count; ++i) {
    last_end = std::max(last_end, Walk.candidates[i].directory.end);
  }
  Walk.walking_count = Walk.merge_count = 0;
  for (std::size_t i = 0; i < Walk.chain_count; ++i) PushWalking(static_cast<std::uint32_t>(i));
  while (Walk.walking_count > 0) {
    std::uint32_t chain = PopWalking();
    MergeChainsAt(chain);
    if (StepOver(archive, Walk.chains[chain], last_end)) PushWalking(chain);
  }
  for (std::size_t i = Walk.merge_count; i-- > 0;) {
    Chain& merged = Walk.chains[Walk.merges[i]];
    const Chain& into = Walk.chains[*merged.merged_into];
    merged.stop = into.stop;
    merged.headers = into.headers + merged.headers_ahead;
  }
}

// Whether the chain from the directory's start stops at its end, and after
// as many headers as its record states.
bool ChainStopsAtTheEnd(const Candidate& candidate) {
  return Walk.chains[candidate.chain].stop == candidate.directory.end;
}

bool CountIsRight(const Candidate& candidate) {
  const Chain& chain = Walk.chains[candidate.chain];
  const Directory& directory = candidate.directory;
  if (directory.entries_modulo_65536) return (chain.headers & 0xFFFF) == directory.entries;
  return chain.headers == directory.entries;
}

// Takes a candidate that the most lenient readers take into the answers
// whose way of searching takes it too: where it is also `sound` (its count
// is right, or an empty archive's comment ends the file), the past-the-end
// way, and where its comment does not run past the end, the strict way.
// Each answer keeps the one nearest the end.
void Take(EndSearch& search, std::uint64_t field, bool past_end, bool sound) {
  search.readers_field = std::max(search.readers_field, field);
  if (!sound) return;
  search.past_end_field = std::max(search.past_end_field, field);
  if (!past_end) search.field = std::max(search.field, field);
}

// Collects the candidates whose directory is to be walked, and takes those
// accepted without a walk (empty archives): one whose comment ends the file
// counts for every way of searching, any other only for the most lenient
// readers' (they take the last record whose comment fits, or the last one).
void CollectCandidates(File& archive, std::uint64_t tail_start, std::size_t tail_length,
                       std::uint64_t length, EndSearch& search) {
  Walk.candidate_count = 0;
  for (std::size_t at = tail_length - kEndRecordSize + 1; at-- > 0;) {
    if (!HasSignature(&Tail[at], kEndRecordSignature)) continue;
    ++search.signatures;
    Directory directory;
    std::uint64_t end = tail_start + at;
    Judgement judgement = CheckCandidate(archive, &Tail[at], end, length, directory);
    std::uint64_t field = end + kCommentLengthOffset;
    if (judgement.verdict == Verdict::kAccepted) {
      Take(search, field, judgement.past_end, judgement.ends_file);
    }
    if (judgement.verdict == Verdict::kWalk) {
      Candidate& candidate = Walk.candidates[Walk.candidate_count++];
      candidate.field = field;
      candidate.directory = directory;
      candidate.past_end = judgement.past_end;
    }
  }
}

}  // namespace

EndSearch SearchFromTheEnd(File& archive) {
  EndSearch search;
  std::uint64_t length = FileLength(archive);
  if (TakeIoStatus() != 0 || length < kEndRecordSize) return search;
  std::size_t tail_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, kSearchedTail));
  std::uint64_t tail_start = length - tail_length;
  if (!ReadBytesAt(archive, tail_start, Tail.data(), tail_length)) return search;
  CollectCandidates(archive, tail_start, tail_length, length, search);
  MakeChains();
  WalkChains(archive);
  for (std::size_t i = 0; i < Walk.candidate_count; ++i) {
    const Candidate& candidate = Walk.candidates[i];
    if (ChainStopsAtTheEnd(candidate)) {
      Take(search, candidate.field, candidate.past_end, CountIsRight(candidate));
    }
  }
  return search;
}

std::uint64_t LocateCommentField(File& archive) { return SearchFromTheEnd(archive).field; }

std::uint64_t LocateFieldReadersUse(File& archive) {
  return SearchFromTheEnd(archive).readers_field;
}
