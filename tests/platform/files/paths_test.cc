/*
 * Checks path expansion and splitting on text tables, on a real working directory and on a name
 * that is too long. Expansion must drop dot components and doubled or trailing slashes, even for
 * paths that need not exist.
 */
#include "platform/files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/files.h"
#include "support/test_files.h"

TEST(ExpandPath, MakesAbsoluteAndNormalPaths) {
  struct Case {
    const char* name;
    const char* expanded;
  } cases[] = {
      {"/a/b/c.zip", "/a/b/c.zip"},
      {"/a/./b//c", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../../x", "/x"},
      {"/a/b/", "/a/b"},
      {"/", "/"},
      {"/..", "/"},
      {"/Zips/*.ZIP", "/Zips/*.ZIP"},
      {"/a/b/..", "/a"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.name).view(), c.expanded) << c.name;
}

TEST(ExpandPath, StartsFromTheCurrentDirectory) {
  TemporaryDirectory directory;
  const std::string& here = directory.path();
  ASSERT_EQ(chdir(here.c_str()), 0);
  EXPECT_EQ(ExpandPath("test").view(), here + "/test");
  EXPECT_EQ(ExpandPath("./x/../Test.").view(), here + "/Test.");
  // The directory lies right under /tmp, so one step up gives /tmp without the slash.
  EXPECT_EQ(ExpandPath("../").view(), "/tmp");
  // The working directory belongs to the whole process: leave it before the destructor removes it,
  // or later tests would start in a deleted directory.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(ExpandPath, NeverCutsALongName) {
  std::string long_name = "/" + std::string(5000, 'a');
  PathName expanded = ExpandPath(long_name.c_str());
  EXPECT_TRUE(expanded.overflowed());
}

TEST(SplitAtLastSlash, Table) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"/a/b.zip", "/a/", "b.zip"},
      {"/b.zip", "/", "b.zip"},
      {"b.zip", "", "b.zip"},
      {"/a/", "/a/", ""},
      {"", "", ""},
      {"a/b/c", "a/b/", "c"},
  };
  // Directory and name joined give the path again, as the slash stays with the directory.
  for (const Case& c : cases) {
    PathParts parts = SplitAtLastSlash(c.path);
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}
