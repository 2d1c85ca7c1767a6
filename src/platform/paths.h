// Path names and the wildcard directory search.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/bounded_string.h"
#include "platform/files.h"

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
// of their names. The directory is read once, by FindFirstMatch: its matches
// are kept (the memory grows with them, not with the directory) and sorted.
struct SearchRecord {
  PathName directory;
  PathName pattern;                      // the bare name part
  ShortString name;                      // the entry found last, as a bare name
  EntryKind kind = EntryKind::kUnknown;  // what the directory told of it
  // The matches: each a kind byte, the name and a NUL, one after another;
  // `sorted` holds where their names start, in byte order of the names.
  std::vector<char> names;
  std::vector<std::size_t> sorted;
  std::size_t next = 0;
};
void FindFirstMatch(SearchRecord& search, const PathName& pattern);
void FindNextMatch(SearchRecord& search);

// 0 when the last search call found an entry, else a DOS error number (18 no
// more entries, 3 no such directory). Kept apart from IoStatus.
int SearchStatus();
