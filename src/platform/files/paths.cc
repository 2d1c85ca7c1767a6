/*
 * Builds absolute paths as text, component by component from "/", without looking at the file
 * system, so ".." behind a symbolic link drops the link's name instead of leading to its target's
 * parent.
 */
#include "platform/files/paths.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

// Drops the last component of an absolute path; the root stays.
void DropLastComponent(PathName& path) {
  std::size_t directory = SplitAtLastSlash(path.view()).directory.size();
  // Cuts the slash as well, except the root's: "/a/b" has the directory "/a/", 3 long, and keeps
  // 2; "/a" has "/", raised from 1 to 2, and keeps 1.
  path.Truncate(std::max<std::size_t>(directory, 2) - 1);
}

void AppendComponent(PathName& path, std::string_view component) {
  // Repeated, leading and trailing slashes arrive here as empty components.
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

}  // namespace

PathName ExpandPath(const char* name) {
  PathName directory;
  // For an absolute name `directory` stays empty, which is harmless: ExpandPathFrom then never
  // reads it.
  if (name[0] != '/' && NameCurrentDirectory(directory) != 0) {
    PathName path("/");
    path.MarkOverflowed();  // the current directory cannot be named
    return path;
  }
  return ExpandPathFrom(directory, name);
}

PathName ExpandPathFrom(const PathName& directory, const char* name) {
  PathName path("/");
  if (name[0] != '/') AppendComponents(path, directory.view());
  AppendComponents(path, name);
  return path;
}

PathParts SplitAtLastSlash(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  return {path.substr(0, name), path.substr(name)};
}

int NameCurrentDirectory(PathName& directory) {
  std::array<char, PATH_MAX + 1> name{};
  if (getcwd(name.data(), name.size()) == nullptr) return errno != 0 ? errno : ENAMETOOLONG;
  directory = PathName(name.data());
  return 0;
}
