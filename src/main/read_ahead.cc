#include "main/read_ahead.h"

#include <algorithm>
#include <cstddef>

#include "platform/prefetch.h"

namespace {

// 8 to 128 archives ahead measured alike on a cold disk; a few dozen keep
// the disk's queue full without asking far beyond a run cut short.
constexpr std::size_t kWindow = 32;

// The matches before this index have been asked for.
std::size_t AskedUpTo = 0;

PathName MatchName(const SearchRecord& search, std::size_t index) {
  PathName name = search.directory;
  if (name.view().empty() || name.back() != '/') name.Append('/');
  name.Append(search.names.data() + search.sorted[index]);
  return name;
}

bool IsListedRegular(const SearchRecord& search, std::size_t index) {
  return static_cast<EntryKind>(search.names[search.sorted[index] - 1]) == EntryKind::kRegular;
}

}  // namespace

void RequestArchivesAhead(const SearchRecord& search) {
  if (!PageCacheFoundCold()) return;
  std::size_t until = std::min(search.sorted.size(), search.next + kWindow);
  for (AskedUpTo = std::max(AskedUpTo, search.next); AskedUpTo < until; ++AskedUpTo) {
    // Only what the listing showed to be a regular file is opened.
    if (IsListedRegular(search, AskedUpTo)) RequestFileStart(MatchName(search, AskedUpTo));
  }
}
