#include "platform/files/directory_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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

// Opens a directory, again with the prefetch helper paused when descriptors
// ran short: the helper may have held the one that was missing.
DIR* OpenDirectory(const PathName& directory) {
  DIR* entries = opendir(directory.c_str());
  if (entries != nullptr || !OutOfDescriptors(errno)) return entries;
  PrefetchHelperPause pause;
  return opendir(directory.c_str());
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

void KeepMatch(SearchRecord& search, DIR* entries, const dirent& entry) {
  search.names.push_back(static_cast<char>(KindOf(entries, entry)));
  search.sorted.push_back(search.names.size());
  search.names.insert(search.names.end(), entry.d_name,
                      entry.d_name + std::strlen(entry.d_name) + 1);
}

// Reads the directory once and keeps its matches, sorted.
void ReadMatches(SearchRecord& search) {
  DIR* entries = OpenDirectory(search.directory);
  if (entries == nullptr) {
    LastSearchStatus = StatusOfDirectoryError(errno);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (IsDotEntry(entry->d_name) || !MatchesWildcard(search.pattern.c_str(), entry->d_name))
      continue;
    KeepMatch(search, entries, *entry);
  }
  closedir(entries);
  const char* names = search.names.data();
  std::sort(search.sorted.begin(), search.sorted.end(), [names](std::size_t a, std::size_t b) {
    return std::strcmp(names + a, names + b) < 0;
  });
  LastSearchStatus = kNoMoreFiles;
}

void TakeNextMatch(SearchRecord& search) {
  if (search.next == search.sorted.size()) {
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

bool HasWildcard(const PathName& text) {
  return text.view().find_first_of("*?") != std::string_view::npos;
}

bool NameExists(const PathName& name) {
  struct stat info {};
  return !name.overflowed() && lstat(name.c_str(), &info) == 0;
}

int FindByLetterCase(PathName& name) {
  PathParts parts = SplitAtLastSlash(name.view());
  PathName directory = DirectoryToRead(parts.directory);
  PathName wanted(parts.name);
  DIR* entries = OpenDirectory(directory);
  if (entries == nullptr) return StatusOfDirectoryError(errno);
  int matches = 0;
  PathName found;
  while (const dirent* entry = readdir(entries)) {
    if (!EqualIgnoringCase(entry->d_name, wanted.c_str())) continue;
    ++matches;
    found = directory;
    if (found.back() != '/') found.Append('/');
    found.Append(entry->d_name);
  }
  closedir(entries);
  if (matches != 1 || found.overflowed()) return kFileNotFound;
  name = found;
  return 0;
}

void FindFirstMatch(SearchRecord& search, const PathName& pattern) {
  PathParts parts = SplitAtLastSlash(pattern.view());
  search.directory = DirectoryToRead(parts.directory);
  search.pattern = PathName(parts.name);
  search.name.Clear();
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
