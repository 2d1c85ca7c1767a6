#include "platform/files/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/io_status.h"
#include "platform/files/paths.h"
#include "platform/files/prefetch_helper.h"

namespace {

int LastSearchStatus = kNoMoreFiles;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The directory to open for the entries of a path's directory part.
PathName DirectoryToRead(std::string_view directory) {
  return PathName(directory.empty() ? std::string_view(".") : directory);
}

// Opens a directory, again with the prefetch helper paused where
// descriptors ran short.
DIR* OpenDirectory(const PathName& directory) {
  return AgainWithHelperPaused([&] { return opendir(directory.c_str()); });
}

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  return S_ISLNK(mode) ? EntryKind::kSymlink : EntryKind::kOther;
}

// The entry's own kind; where the file system does not tell it in the
// listing, from lstat, so that a symbolic link is never taken for its target.
EntryKind KindOf(DIR* entries, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kRegular;
    case DT_LNK:
      return EntryKind::kSymlink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kOther;
  }
  struct stat info {};
  if (fstatat(dirfd(entries), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kOther;  // gone since: not opened
  }
  return KindOfMode(info.st_mode);
}

// False where the match would take the names past what 32 bits count.
bool KeepMatch(SearchRecord& search, DIR* entries, const dirent& entry) {
  std::size_t length = std::strlen(entry.d_name) + 1;
  if (search.names.size() + 1 + length > UINT32_MAX) return false;
  search.names.push_back(static_cast<char>(KindOf(entries, entry)));
  search.sorted.push_back(static_cast<std::uint32_t>(search.names.size()));
  search.names.insert(search.names.end(), entry.d_name, entry.d_name + length);
  return true;
}

// About what a directory's entry takes of its size: on ext4 and xfs some 24
// bytes and more for a short name, on tmpfs 20.
constexpr std::uint64_t kBytesAnEntry = 24;

// Room for as many matches as the directory's size allows for, at most:
// a list that grows by doubling holds its old and its new copy at once,
// which for 100,000 matches would be most of the run's memory. Pages that
// are not filled take none.
void MakeRoomForMatches(SearchRecord& search, DIR* entries) {
  struct stat info {};
  if (fstat(dirfd(entries), &info) != 0 || info.st_size <= 0) return;
  // A match takes its name and two bytes, about half what its entry takes.
  auto size = static_cast<std::uint64_t>(info.st_size);
  constexpr std::uint64_t kMostRoom = std::uint64_t{64} << 20;
  search.names.reserve(static_cast<std::size_t>(std::min(size / 2, kMostRoom)));
  search.sorted.reserve(static_cast<std::size_t>(std::min(size / kBytesAnEntry, kMostRoom / 4)));
}

// A descriptor of the listed directory that outlives the listing: each
// match is opened in it, whatever is done to its path. Where descriptors
// are too few even with the prefetch helper paused, none (the matches are
// opened by their paths).
int HoldDirectory(DIR* entries) {
  return AgainWithHelperPaused([&] { return fcntl(dirfd(entries), F_DUPFD_CLOEXEC, 0); });
}

// Reads the directory once and keeps its matches, sorted.
void ReadMatches(SearchRecord& search) {
  DIR* entries = OpenDirectory(search.directory);
  if (entries == nullptr) {
    LastSearchStatus = StatusOfDirectoryError(errno);
    return;
  }
  MakeRoomForMatches(search, entries);
  while (const dirent* entry = readdir(entries)) {
    if (IsDotEntry(entry->d_name) || !MatchesWildcard(search.pattern.c_str(), entry->d_name))
      continue;
    if (!KeepMatch(search, entries, *entry)) break;
  }
  search.listed_in = HoldDirectory(entries);
  closedir(entries);
  const char* names = search.names.data();
  std::sort(search.sorted.begin(), search.sorted.end(), [names](std::uint32_t a, std::uint32_t b) {
    return std::strcmp(names + a, names + b) < 0;
  });
  LastSearchStatus = kNoMoreFiles;
}

void LetDirectoryGo(SearchRecord& search) {
  if (search.listed_in == ListedEntry::kNoDirectory) return;
  close(search.listed_in);
  search.listed_in = ListedEntry::kNoDirectory;
}

void TakeNextMatch(SearchRecord& search) {
  if (search.next == search.sorted.size()) {
    LetDirectoryGo(search);
    if (LastSearchStatus == 0) LastSearchStatus = kNoMoreFiles;
    return;
  }
  SearchMatch match = MatchAt(search, search.next++);
  search.name = EntryName(match.name);
  search.kind = match.kind;
  LastSearchStatus = 0;
}

}  // namespace

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

bool MatchesWildcard(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern != '\0' && (*pattern == '?' || LowerAscii(*pattern) == LowerAscii(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool IsPattern(const PathName& path) {
  return SplitAtLastSlash(path.view()).name.find_first_of("*?") != std::string_view::npos;
}

namespace {

// Keeps the spelling in its place in byte order, while there is room or it
// comes before the last kept.
void KeepSpelling(Spellings& spellings, const char* name) {
  std::size_t kept = std::min(spellings.count, Spellings::kMost);
  ++spellings.count;
  std::size_t at = kept;
  while (at > 0 && std::strcmp(name, spellings.names[at - 1].c_str()) < 0) --at;
  if (at == Spellings::kMost) return;
  for (std::size_t i = std::min(kept, Spellings::kMost - 1); i > at; --i) {
    spellings.names[i] = spellings.names[i - 1];
  }
  spellings.names[at] = EntryName(name);
}

// The spellings of the name's last part in its directory; 0, or the
// status of a directory that cannot be read.
int CollectSpellings(const PathName& name, Spellings& spellings) {
  spellings.count = 0;
  PathParts parts = SplitAtLastSlash(name.view());
  PathName wanted(parts.name);
  DIR* entries = OpenDirectory(DirectoryToRead(parts.directory));
  if (entries == nullptr) return StatusOfDirectoryError(errno);
  while (const dirent* entry = readdir(entries)) {
    if (EqualIgnoringCase(entry->d_name, wanted.c_str())) KeepSpelling(spellings, entry->d_name);
  }
  closedir(entries);
  return 0;
}

// The name with its last part spelt as the directory holds it; false when
// that does not fit a path.
bool Respell(PathName& name, const EntryName& spelling) {
  PathName respelled(SplitAtLastSlash(name.view()).directory);
  respelled.Append(spelling.view());
  if (respelled.overflowed()) return false;
  name = respelled;
  return true;
}

}  // namespace

bool NameExists(const PathName& name) {
  struct stat info {};
  return !name.overflowed() && lstat(name.c_str(), &info) == 0;
}

int FindByLetterCase(PathName& name) {
  Spellings spellings;
  if (int status = CollectSpellings(name, spellings); status != 0) return status;
  if (spellings.count != 1 || !Respell(name, spellings.names[0])) return kFileNotFound;
  return 0;
}

// What a look at a name tells, as a listing would: a regular file itself,
// or something to be looked at when it is opened.
EntryKind KindSeen(const struct stat& info) {
  return S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kUnknown;
}

EntryKind KindOfName(const PathName& name) {
  struct stat info {};
  return lstat(name.c_str(), &info) == 0 ? KindSeen(info) : EntryKind::kUnknown;
}

Spelling FindSpelling(PathName& name, Spellings& spellings) {
  spellings.count = 0;
  struct stat info {};
  if (lstat(name.c_str(), &info) == 0) return {LetterCase::kAsGiven, KindSeen(info)};
  if (errno != ENOENT || CollectSpellings(name, spellings) != 0) return {};
  if (spellings.count > 1) return {LetterCase::kAmbiguous};
  // The spelling found is looked at as a name given so would be, so that a
  // regular file is opened as a listed one (with one descriptor, not two).
  if (spellings.count == 1 && Respell(name, spellings.names[0])) {
    return {LetterCase::kRespelled, KindOfName(name)};
  }
  return {};
}

void FindFirstMatch(SearchRecord& search, const PathName& pattern) {
  PathParts parts = SplitAtLastSlash(pattern.view());
  search.directory = DirectoryToRead(parts.directory);
  search.pattern = PathName(parts.name);
  search.name.Clear();
  LetDirectoryGo(search);
  search.names.clear();
  search.sorted.clear();
  search.next = 0;
  ++search.generation;
  if (pattern.overflowed()) {
    LastSearchStatus = kPathNotFound;
    return;
  }
  ReadMatches(search);
  TakeNextMatch(search);
}

void FindNextMatch(SearchRecord& search) { TakeNextMatch(search); }

SearchMatch MatchAt(const SearchRecord& search, std::size_t index) {
  std::size_t start = search.sorted[index];
  return {search.names.data() + start, static_cast<EntryKind>(search.names[start - 1])};
}

int SearchStatus() { return LastSearchStatus; }

EntryKind ListedKind(const SearchRecord& search, const char* name) {
  const char* names = search.names.data();
  auto found = std::lower_bound(search.sorted.begin(), search.sorted.end(), name,
                                [names](std::size_t start, const char* wanted) {
                                  return std::strcmp(names + start, wanted) < 0;
                                });
  if (found == search.sorted.end() || std::strcmp(names + *found, name) != 0) {
    return EntryKind::kUnknown;
  }
  return static_cast<EntryKind>(search.names[*found - 1]);
}

std::uint64_t EntriesAbout(const PathName& directory) {
  struct stat info {};
  if (stat(DirectoryToRead(directory.view()).c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size) / kBytesAnEntry;
}
