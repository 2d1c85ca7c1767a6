/*
 * Builds absolute path names and searches one directory with wildcards. A search reads the
 * directory in one go into the caller's SearchRecord and sorts the matches; each call then hands
 * out the next one, so FindFirstMatch has to come before FindNextMatch. The outcome of the latest
 * search call is kept in one variable shared by all records, so SearchStatus must be read before
 * another search starts.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

int LastSearchStatus = kNoMoreFiles;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The path must start with '/': "/a/b" becomes "/a", while "/a" has its slash at 0 and keeps that
// one character, so the root stays.
void DropLastComponent(PathName& path) {
  std::size_t slash = path.view().rfind('/');
  path.Truncate(slash == 0 ? 1 : slash);
}

void AppendComponent(PathName& path, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    DropLastComponent(path);
    return;
  }
  if (path.back() != '/') path.Append('/');
  path.Append(component);
}

void AppendComponents(PathName& path, std::string_view text) {
  while (!text.empty()) {
    std::size_t slash = text.find('/');
    AppendComponent(path, text.substr(0, slash));
    if (slash == std::string_view::npos) return;
    text.remove_prefix(slash + 1);
  }
}

bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

EntryKind KindOf(const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kRegular;
    // A link's entry tells nothing of what it points to, so its kind stays open.
    case DT_LNK:
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

void KeepMatch(SearchRecord& search, const dirent& entry) {
  search.names.push_back(static_cast<char>(KindOf(entry)));
  // With the kind byte already stored, the size is the offset where the name will start;
  // TakeNextMatch finds the kind one byte before it.
  search.sorted.push_back(search.names.size());
  search.names.insert(search.names.end(), entry.d_name,
                      entry.d_name + std::strlen(entry.d_name) + 1);
}

// Reads the directory once and keeps its matches, sorted.
void ReadMatches(SearchRecord& search) {
  DIR* entries = opendir(search.directory.c_str());
  if (entries == nullptr) {
    LastSearchStatus = StatusOfDirectoryError(errno);
    return;
  }
  while (const dirent* entry = readdir(entries)) {
    if (IsDotEntry(entry->d_name) || !MatchesWildcard(search.pattern.c_str(), entry->d_name))
      continue;
    KeepMatch(search, *entry);
  }
  closedir(entries);
  // Taken only after the last insertion, since growing the vector may move its bytes; that is also
  // why `sorted` holds offsets.
  const char* names = search.names.data();
  std::sort(search.sorted.begin(), search.sorted.end(), [names](std::size_t a, std::size_t b) {
    return std::strcmp(names + a, names + b) < 0;
  });
  LastSearchStatus = kNoMoreFiles;
}

void TakeNextMatch(SearchRecord& search) {
  if (search.next == search.sorted.size()) {
    // A failure set by ReadMatches is not 0 and stays, so it is not reported as an empty result.
    if (LastSearchStatus == 0) LastSearchStatus = kNoMoreFiles;
    return;
  }
  std::size_t start = search.sorted[search.next++];
  search.name = ShortString(search.names.data() + start);
  search.kind = static_cast<EntryKind>(search.names[start - 1]);
  LastSearchStatus = 0;
}

}  // namespace

PathName ExpandPath(const char* name) {
  PathName path("/");
  if (name[0] != '/') {
    std::array<char, PATH_MAX + 1> directory{};
    if (getcwd(directory.data(), directory.size()) == nullptr) {
      path.MarkOverflowed();  // the current directory cannot be named
      return path;
    }
    AppendComponents(path, directory.data());
  }
  AppendComponents(path, name);
  return path;
}

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

// On a mismatch only the latest '*' is retried, taking one character more. "*ab" against "aab"
// first fails at the second 'a', then resumes there and matches.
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

void FindFirstMatch(SearchRecord& search, const PathName& pattern) {
  std::size_t slash = pattern.view().rfind('/');
  std::size_t bare = slash == std::string_view::npos ? 0 : slash + 1;
  search.directory = PathName(bare == 0 ? std::string_view(".") : pattern.view().substr(0, bare));
  search.pattern = PathName(pattern.view().substr(bare));
  search.name.Clear();
  search.names.clear();
  search.sorted.clear();
  search.next = 0;
  if (pattern.overflowed()) {
    LastSearchStatus = kPathNotFound;
    return;
  }
  ReadMatches(search);
  TakeNextMatch(search);
}

void FindNextMatch(SearchRecord& search) { TakeNextMatch(search); }

int SearchStatus() { return LastSearchStatus; }
