// Path names: making them absolute, and splitting off their last component.
#pragma once

#include <string_view>

#include "platform/bounded_string.h"

// An absolute path: relative names start from the current directory; "."
// components are dropped, ".." drops the one before it (never the root),
// repeated '/' collapse. Letter case and wildcards stay; the name need not exist.
PathName ExpandPath(const char* name);
// The same from `directory` (absolute) instead of the current directory.
PathName ExpandPathFrom(const PathName& directory, const char* name);

// A path split at its last '/': the directory part ends with that '/' and
// is empty when there is none; the name is everything behind it.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};
PathParts SplitAtLastSlash(std::string_view path);

// The current directory's name into `directory`: 0, or the errno that says
// why it cannot be named (it was removed, or its name is longer than a path
// holds).
int NameCurrentDirectory(PathName& directory);
