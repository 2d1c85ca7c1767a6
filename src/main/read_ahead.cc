#include "main/read_ahead.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/files/prefetch.h"
#include "platform/files/prefetch_helper.h"

namespace {

// 8 to 128 archives ahead measured alike on a cold disk; a few dozen keep
// the disk's queue full without asking far beyond a run cut short.
constexpr std::size_t kWindow = 32;

// The window is topped up once this many of its archives have had their
// turn, so that the helper is woken once for a batch of them.
constexpr std::size_t kRefill = kWindow / 2;

// The search the window runs over, told apart from the next one by where
// it lies and by the record's count of searches.
const SearchRecord* WindowSearch = nullptr;
std::uint64_t WindowSearchGeneration = 0;
std::size_t WindowSearchLength = 0;

// The matches of this search before AskedUpTo have been asked for. Match
// `index` has turn TurnBase + index + 1: the turns of a later search lie
// beyond those of every earlier one.
std::size_t AskedUpTo = 0;
std::uint64_t TurnBase = 0;

PathName MatchName(const SearchRecord& search, std::size_t index) {
  PathName name = search.directory;
  if (name.view().empty() || name.back() != '/') name.Append('/');
  name.Append(MatchAt(search, index).name);
  return name;
}

bool IsListedRegular(const SearchRecord& search, std::size_t index) {
  return MatchAt(search, index).kind == EntryKind::kRegular;
}

bool IsNewSearch(const SearchRecord& search) {
  return &search != WindowSearch || search.generation != WindowSearchGeneration;
}

void FollowSearch(const SearchRecord& search) {
  if (!IsNewSearch(search)) return;
  TurnBase += WindowSearchLength + 1;
  AskedUpTo = 0;
  WindowSearch = &search;
  WindowSearchGeneration = search.generation;
  WindowSearchLength = MatchCount(search);
}

std::uint64_t TurnOf(std::size_t index) { return TurnBase + index + 1; }

}  // namespace

void RequestArchivesAhead(const SearchRecord& search) {
  if (!PageCacheFoundCold()) return;
  FollowSearch(search);
  // The match at `next` is the caller's to open now; the window lies beyond.
  BeginFileTurn(TurnOf(search.next));
  if (AskedUpTo > search.next + kWindow - kRefill) return;
  std::size_t until = std::min(MatchCount(search), search.next + 1 + kWindow);
  for (AskedUpTo = std::max(AskedUpTo, search.next + 1); AskedUpTo < until; ++AskedUpTo) {
    // Only what the listing showed to be a regular file is opened.
    if (!IsListedRegular(search, AskedUpTo)) continue;
    if (!QueueFileStart(MatchName(search, AskedUpTo), TurnOf(AskedUpTo))) break;
  }
}
