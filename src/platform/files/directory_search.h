// Reading directories: the wildcard search over one directory, and finding
// a name by its letters whatever their case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bounded_string.h"

// What a directory listing (or a look at the name) told of an entry, so that
// it need not be looked up again: a regular file, a symbolic link (not
// followed), some other kind (a directory, FIFO, socket or device), or not
// known (not listed).
enum class EntryKind { kUnknown, kRegular, kOther, kSymlink };

// What a listing told of an entry that is to be opened: its kind, and the
// directory it was listed in, held open (or kNoDirectory), so that a listed
// regular file is opened in that very directory by its bare name, never
// through a directory put in that one's place since. Made from a kind
// alone, it names no directory: the entry is opened by its path.
struct ListedEntry {
  static constexpr int kNoDirectory = -1;
  // NOLINTNEXTLINE(google-explicit-constructor): a kind alone is a listed entry
  ListedEntry(EntryKind listed_kind = EntryKind::kUnknown, int listed_in = kNoDirectory)
      : kind(listed_kind), directory(listed_in) {}
  EntryKind kind;
  int directory;
};

// True when the names are equal ignoring ASCII case.
bool EqualIgnoringCase(const char* a, const char* b);

// True when `name` matches `pattern` over its whole length, ignoring ASCII
// case: '*' matches any run of characters, '?' exactly one.
bool MatchesWildcard(const char* pattern, const char* name);

// True when the last part of the path holds '*' or '?'. Patterns match
// there only, so a directory part is a name as it is, wildcards and all:
// "/tmp/wd?/a.zip" names one file.
bool IsPattern(const PathName& path);

// True when an entry of exactly this name exists, of any kind; a symbolic
// link counts, whether or not it leads anywhere.
bool NameExists(const PathName& name);

// kRegular where the name is a regular file itself (not a link), as a
// listing would show it, so that it can be opened as a listed one; else
// kUnknown.
EntryKind KindOfName(const PathName& name);

// For a name that does not exist: the one entry of its directory whose name
// equals it ignoring ASCII case replaces it. Gives 0, or a status number
// (io_status.h) when there is no such entry or more than one.
int FindByLetterCase(PathName& name);

// The entries of a directory whose names equal one name ignoring ASCII
// case: how many there are, and the first kMost of them in byte order.
struct Spellings {
  static constexpr std::size_t kMost = 8;
  std::array<EntryName, kMost> names;
  std::size_t count = 0;
};

// How a name given on its own is spelt in its directory, looked up before it
// is opened, so that the name opened can be shown first. Where an entry of
// exactly that name exists, or the name cannot be looked at (a missing
// directory), it stays as it is (kAsGiven); else the one entry whose name
// equals it ignoring ASCII case replaces it (kRespelled). With no such entry
// it stays (kAsGiven: opening it fails as for any missing name); with
// several it stays, and `spellings` lists them (kAmbiguous). `kind` is
// kRegular where the name, as given or respelled, is a regular file itself
// (no link), so that it is opened as a listed one; else kUnknown.
enum class LetterCase { kAsGiven, kRespelled, kAmbiguous };
struct Spelling {
  LetterCase letter_case = LetterCase::kAsGiven;
  EntryKind kind = EntryKind::kUnknown;
};
Spelling FindSpelling(PathName& name, Spellings& spellings);

// Wildcard search of one directory. The pattern's directory part runs to its
// last '/'. "." and ".." never match; entries of every kind do, in byte order
// of their names, each with its own kind, never its link target's. The directory is read once, by
// FindFirstMatch: its matches are kept (the memory grows with them, not with the directory) and
// sorted.
struct SearchRecord {
  PathName directory;
  PathName pattern;                      // the bare name part
  EntryName name;                        // the entry found last
  EntryKind kind = EntryKind::kUnknown;  // what the directory told of it
  // The directory the matches were listed in, held open until the last is
  // taken (kNoDirectory where descriptors are too few to hold it: the
  // matches are then opened by their paths).
  int listed_in = ListedEntry::kNoDirectory;
  // The matches: each a kind byte, the name and a NUL, one after another;
  // `sorted` holds where their names start, in byte order of the names (32
  // bits each, which halves what a directory of 100,000 matches takes; the
  // matches stop short of 4 GiB of names).
  std::vector<char> names;
  std::vector<std::uint32_t> sorted;
  std::size_t next = 0;
  // Counts the searches this record has made, so that a new one can be told.
  std::uint64_t generation = 0;
};
void FindFirstMatch(SearchRecord& search, const PathName& pattern);
void FindNextMatch(SearchRecord& search);

// The entry found last, as the listing told of it and where.
inline ListedEntry LastMatch(const SearchRecord& search) { return {search.kind, search.listed_in}; }

// A match of the search, as the directory listed it: its bare name and
// what the listing told of its kind.
struct SearchMatch {
  const char* name = nullptr;
  EntryKind kind = EntryKind::kUnknown;
};
// How many matches the search found.
inline std::size_t MatchCount(const SearchRecord& search) { return search.sorted.size(); }
// Match `index`, in the order that FindNextMatch takes them.
// REQUIRES: index < MatchCount(search).
SearchMatch MatchAt(const SearchRecord& search, std::size_t index);

// 0 when the last search call found an entry, else a status number (18 no
// more entries, 3 no such directory). Kept apart from IoStatus.
int SearchStatus();

// What the search listed of an entry of exactly this bare name: its kind,
// or kUnknown where it listed none.
EntryKind ListedKind(const SearchRecord& search, const char* name);

// About how many entries a directory holds, told by its size; 0 where it
// cannot be looked at.
std::uint64_t EntriesAbout(const PathName& directory);
