// Path names and the wildcard directory search.
#pragma once

#include <array>

#include "platform/bounded_string.h"

// An absolute path: relative names start from the current directory; "."
// components are dropped, ".." drops the one before it (never the root),
// repeated '/' collapse. Letter case and wildcards stay; the name need not exist.
PathName ExpandPath(const char* name);

// True when the names are equal ignoring ASCII case.
bool EqualIgnoringCase(const char* a, const char* b);

// True when `name` matches `pattern` over its whole length, ignoring ASCII
// case: '*' matches any run of characters, '?' exactly one.
bool MatchesWildcard(const char* pattern, const char* name);

// Wildcard search of one directory. The pattern's directory part runs to its
// last '/'. "." and ".." never match; entries of every kind do, in byte order
// of their names.
struct SearchRecord {
  static constexpr int kBatchSize = 64;
  PathName directory;
  PathName pattern;  // the bare name part
  ShortString name;  // the entry found last, as a bare name
  // One pass over the directory collects the next few matches in order.
  std::array<ShortString, kBatchSize> batch;
  int batch_count = 0;
  int batch_next = 0;
  bool batch_is_last = false;
};
void FindFirstMatch(SearchRecord& search, const PathName& pattern);
void FindNextMatch(SearchRecord& search);

// 0 when the last search call found an entry, else a DOS error number (18 no
// more entries, 3 no such directory). Kept apart from IoStatus.
int SearchStatus();
