#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace {

int LastSearchStatus = kNoMoreFiles;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Inserts `name` into the batch, which is kept sorted and holds the smallest
// matches seen so far in this pass.
void AddToBatch(SearchRecord& search, const char* name) {
  int count = search.batch_count;
  if (count == SearchRecord::kBatchSize) {
    search.batch_is_last = false;  // some match is left for the next pass
    if (std::strcmp(name, search.batch[count - 1].c_str()) >= 0) return;
    --count;
  }
  int at = count;
  while (at > 0 && std::strcmp(name, search.batch[at - 1].c_str()) < 0) {
    search.batch[at] = search.batch[at - 1];
    --at;
  }
  search.batch[at] = ShortString(name);
  search.batch_count = count + 1;
}

// Collects the next matches after search.name, in byte order.
void ScanDirectory(SearchRecord& search) {
  search.batch_count = 0;
  search.batch_next = 0;
  search.batch_is_last = true;
  DIR* entries = opendir(search.directory.c_str());
  if (entries == nullptr) {
    LastSearchStatus = StatusOfDirectoryError(errno);
    return;
  }
  bool started = !search.name.empty();
  while (const dirent* entry = readdir(entries)) {
    const char* name = entry->d_name;
    if (IsDotEntry(name) || !MatchesWildcard(search.pattern.c_str(), name)) continue;
    if (started && std::strcmp(name, search.name.c_str()) <= 0) continue;
    AddToBatch(search, name);
  }
  closedir(entries);
  LastSearchStatus = kNoMoreFiles;
}

void TakeNextFromBatch(SearchRecord& search) {
  if (search.batch_next == search.batch_count && !search.batch_is_last) ScanDirectory(search);
  if (search.batch_next == search.batch_count) {
    if (LastSearchStatus == 0) LastSearchStatus = kNoMoreFiles;
    return;
  }
  search.name = search.batch[search.batch_next++];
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
  search.batch_count = 0;
  search.batch_next = 0;
  search.batch_is_last = false;
  LastSearchStatus = 0;
  if (pattern.overflowed()) {
    LastSearchStatus = kPathNotFound;
    search.batch_is_last = true;
    return;
  }
  TakeNextFromBatch(search);
}

void FindNextMatch(SearchRecord& search) { TakeNextFromBatch(search); }

int SearchStatus() { return LastSearchStatus; }
