/*
 * Checks pattern searches, exact name lookups and letter-case matching against real entries made
 * in temporary directories. A search fills a SearchRecord with FindFirstMatch and steps it with
 * FindNextMatch; SearchStatus is 0 while the record holds a match and kNoMoreFiles once they run
 * out. That status is not part of the record, so it has to be read before another search starts.
 * The same record also answers for the matches ahead and for the kind of a listed name, while
 * FindSpelling works on a path and may rewrite it.
 */
#include "platform/files/directory_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/io_status.h"
#include "support/test_files.h"

// Only the last part makes a pattern: the current directory, or one
// named, may hold '*' or '?' in its own name.
TEST(IsPattern, Table) {
  EXPECT_FALSE(IsPattern(PathName("")));
  EXPECT_FALSE(IsPattern(PathName("/a/b.zip")));
  EXPECT_TRUE(IsPattern(PathName("/a/*.zip")));
  EXPECT_TRUE(IsPattern(PathName("v?.zip")));
  EXPECT_FALSE(IsPattern(PathName("/a?/b.zip")));
  // The slash at the end leaves the last part empty, so the '*' belongs to a directory's name.
  EXPECT_FALSE(IsPattern(PathName("/tmp/*/")));
  EXPECT_TRUE(IsPattern(PathName("/a?/b*.zip")));
}

// Any entry of exactly the name, a link whether or not it leads anywhere;
// no other letter case and no pattern.
TEST(NameExists, Table) {
  TemporaryDirectory directory;
  // The '?' is part of the real name here. "v1.zip" and "*" below would be found if either side
  // were taken as a pattern.
  WriteFileText(directory.File("v?.zip"), "x");
  ASSERT_EQ(mkdir(directory.File("dir").c_str(), 0755), 0);
  // The target is never created, so a lookup that followed the link would report the name as
  // missing.
  ASSERT_EQ(symlink("none.zip", directory.File("dangling.zip").c_str()), 0);
  EXPECT_TRUE(NameExists(PathName(directory.File("v?.zip"))));
  EXPECT_TRUE(NameExists(PathName(directory.File("dir"))));
  EXPECT_TRUE(NameExists(PathName(directory.File("dangling.zip"))));
  EXPECT_FALSE(NameExists(PathName(directory.File("V?.ZIP"))));
  EXPECT_FALSE(NameExists(PathName(directory.File("v1.zip"))));
  EXPECT_FALSE(NameExists(PathName(directory.File("*"))));
}

// The pattern has to cover the whole name: "*a*b" fails on "xxaybz" because z is left over. '*'
// may stand for nothing, '?' stands for exactly one byte, and "t*t" needs two letters t. Only
// ASCII letters are folded: the bytes E9 and C9 differ by 0x20, as 'a' and 'A' do, and still do
// not match.
TEST(MatchesWildcard, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.zip", "a.zip", true},  {"*.ZIP", "a.zip", true},
      {"*.zip", "A.ZIP", true},  {"*.zip", "a.zip.txt", false},
      {"*.zip", ".zip", true},   {"a?c", "abc", true},
      {"a?c", "ac", false},      {"a?c", "abbc", false},
      {"*", "anything", true},   {"*a*b*", "xxaybz", true},
      {"*a*b", "xxaybz", false}, {"test", "TEST", true},
      {"t*t", "t", false},       {"t*t", "tt", true},
      {"**x", "x", true},        {"?", "", false},
      {"*", "", true},           {"\xe9*", "\xc9x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
  }
}

namespace {

// Runs a search to its end and copies each name, since the next step overwrites the record.
// Nothing found gives an empty list, and the final SearchStatus is left for the caller to check.
std::vector<std::string> AllMatches(const std::string& pattern) {
  std::vector<std::string> names;
  SearchRecord search;
  FindFirstMatch(search, PathName(pattern));
  while (SearchStatus() == 0) {
    names.emplace_back(search.name.view());
    FindNextMatch(search);
  }
  return names;
}

}  // namespace

TEST(DirectorySearch, MatchesEveryKindInByteOrder) {
  TemporaryDirectory directory;
  for (const char* name : {"b.zip", "A.ZIP", "c.txt", "a.zip", "Z.Zip"}) {
    WriteFileText(directory.File(name), "x");
  }
  ASSERT_EQ(mkdir(directory.File("old.zip").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(directory.File("pipe.zip").c_str(), 0644), 0);
  // Matching ignores letter case but sorting does not: capitals have lower byte values, so "Z.Zip"
  // comes before "a.zip". The directory and the pipe match like files.
  std::vector<std::string> expected = {"A.ZIP", "Z.Zip", "a.zip", "b.zip", "old.zip", "pipe.zip"};
  EXPECT_EQ(AllMatches(directory.File("*.zip")), expected);
  EXPECT_EQ(AllMatches(directory.File("?.txt")), std::vector<std::string>{"c.txt"});
  EXPECT_EQ(SearchStatus(), kNoMoreFiles);
}

// A listing answers for a name: the kind it listed, or nothing; and the
// directory's size tells about how many entries it holds.
TEST(DirectorySearch, AListingTellsTheKindOfAName) {
  TemporaryDirectory directory;
  for (int i = 0; i < 300; ++i)
    WriteFileText(directory.File("f" + std::to_string(i) + ".zip"), "x");
  ASSERT_EQ(mkfifo(directory.File("pipe.zip").c_str(), 0644), 0);
  ASSERT_EQ(symlink("f1.zip", directory.File("link.zip").c_str()), 0);
  SearchRecord listing;
  FindFirstMatch(listing, PathName(directory.File("*")));
  EXPECT_EQ(ListedKind(listing, "f299.zip"), EntryKind::kRegular);
  EXPECT_EQ(ListedKind(listing, "f0.zip"), EntryKind::kRegular);
  EXPECT_EQ(ListedKind(listing, "pipe.zip"), EntryKind::kOther);
  EXPECT_EQ(ListedKind(listing, "link.zip"), EntryKind::kSymlink);
  EXPECT_EQ(ListedKind(listing, "F1.ZIP"), EntryKind::kUnknown);  // exactly the name only
  // A listed name cut short, here "f30.zip" without its last letter, must not count as found.
  // "zzz" sorts behind all the entries and so tries the end of the list.
  EXPECT_EQ(ListedKind(listing, "f30.zi"), EntryKind::kUnknown);
  EXPECT_EQ(ListedKind(listing, "zzz"), EntryKind::kUnknown);
  // The number is only an estimate, so the bounds allow about a factor of ten either way from the
  // 302 entries made above. A directory that is missing gives 0.
  std::uint64_t entries = EntriesAbout(PathName(directory.path() + "/"));
  EXPECT_GT(entries, 30u);
  EXPECT_LT(entries, 3000u);
  EXPECT_EQ(EntriesAbout(PathName(directory.File("missing/"))), 0u);
}

// The matches ahead of the search, which the read-ahead opens before the
// search takes them, are what the search then takes, name and kind.
TEST(DirectorySearch, MatchesAheadAreWhatTheSearchTakes) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("b.zip"), "x");
  ASSERT_EQ(mkdir(directory.File("a.zip").c_str(), 0755), 0);
  ASSERT_EQ(symlink("b.zip", directory.File("c.zip").c_str()), 0);
  SearchRecord search;
  FindFirstMatch(search, PathName(directory.File("*.zip")));
  // All matches are known as soon as the first is found, before any step of the search.
  ASSERT_EQ(MatchCount(search), 3u);
  EXPECT_STREQ(MatchAt(search, 2).name, "c.zip");
  EXPECT_EQ(MatchAt(search, 2).kind, EntryKind::kSymlink);  // a link, never followed
  EXPECT_NE(MatchAt(search, 0).kind, EntryKind::kRegular);  // a directory
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(SearchStatus(), 0);
    // After i steps the current match is MatchAt(search, i), so the index counts from the first
    // match and not from where the search stands.
    EXPECT_EQ(search.name.view(), MatchAt(search, i).name);
    EXPECT_EQ(search.kind, MatchAt(search, i).kind);
    FindNextMatch(search);
  }
  EXPECT_EQ(SearchStatus(), kNoMoreFiles);
}

// "." and ".." are left out even for ".*", which would fit both. Other names with a leading dot
// are ordinary here: a plain "*" finds ".hidden", unlike in a shell.
TEST(DirectorySearch, DotEntriesNeverMatch) {
  TemporaryDirectory directory;
  WriteFileText(directory.File(".hidden"), "x");
  EXPECT_EQ(AllMatches(directory.File("*")), std::vector<std::string>{".hidden"});
  EXPECT_EQ(AllMatches(directory.File(".*")), std::vector<std::string>{".hidden"});
}

TEST(DirectorySearch, ManyMatchesComeWholeAndInOrder) {
  TemporaryDirectory directory;
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    // 7919 and 300 share no factor, so each number from 1000 to 1299 comes up once, in scrambled
    // order: 1000, 1119, 1238, 1057 and so on. All have four digits, so byte order is also number
    // order.
    std::string name = "m" + std::to_string(1000 + (i * 7919) % 300) + ".zip";
    WriteFileText(directory.File(name), "x");
  }
  expected.reserve(300);
  for (int i = 0; i < 300; ++i) expected.push_back("m" + std::to_string(1000 + i) + ".zip");
  EXPECT_EQ(AllMatches(directory.File("m*.zip")), expected);
}

TEST(DirectorySearch, MissingDirectoryFindsNothing) {
  SearchRecord search;
  FindFirstMatch(search, PathName("/no/such/dir/*.zip"));
  EXPECT_NE(SearchStatus(), 0);
  TemporaryDirectory directory;
  // The record of the failed search is used again, and an empty directory must then give the plain
  // end of a search.
  FindFirstMatch(search, PathName(directory.File("*.zip")));
  EXPECT_EQ(SearchStatus(), kNoMoreFiles);
}

TEST(DirectorySearch, EachMatchHasItsOwnKindNotItsTargets) {
  TemporaryDirectory directory;
  WriteFileText(directory.File("plain.zip"), "x");
  ASSERT_EQ(mkdir(directory.File("dir.zip").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(directory.File("pipe.zip").c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain.zip", directory.File("link.zip").c_str()), 0);
  // The target is a device, yet the kind is that of the link itself, just as for the link to a
  // regular file and the dangling one.
  ASSERT_EQ(symlink("/dev/null", directory.File("null.zip").c_str()), 0);
  ASSERT_EQ(symlink("none.zip", directory.File("dangling.zip").c_str()), 0);
  struct Match {
    std::string name;
    EntryKind kind;
    bool operator==(const Match&) const = default;
  };
  std::vector<Match> matches;
  SearchRecord search;
  for (FindFirstMatch(search, PathName(directory.File("*.zip"))); SearchStatus() == 0;
       FindNextMatch(search)) {
    matches.push_back({std::string(search.name.view()), search.kind});
  }
  std::vector<Match> expected = {
      {"dangling.zip", EntryKind::kSymlink}, {"dir.zip", EntryKind::kOther},
      {"link.zip", EntryKind::kSymlink},     {"null.zip", EntryKind::kSymlink},
      {"pipe.zip", EntryKind::kOther},       {"plain.zip", EntryKind::kRegular},
  };
  EXPECT_TRUE(matches == expected);
}

namespace {

// What one FindSpelling call gave, copied out so that a test can compare it: the result, the path
// as the call left it, and the spellings it kept.
struct Spelt {
  LetterCase letter_case;
  EntryKind kind;
  std::string name;
  std::vector<std::string> spellings;
  // The number of spellings found, which may be larger than the number kept in the list above.
  std::size_t count;
};

Spelt SpellingOf(const std::string& name) {
  PathName path(name);
  Spellings spellings;
  Spelling spelling = FindSpelling(path, spellings);
  std::vector<std::string> kept;
  // The count goes on past the end of the names array, so the loop must stop at kMost.
  for (std::size_t i = 0; i < std::min(spellings.count, Spellings::kMost); ++i) {
    kept.emplace_back(spellings.names[i].view());
  }
  return {spelling.letter_case, spelling.kind, std::string(path.view()), kept, spellings.count};
}

}  // namespace

// The exact name wins; else the one entry spelt alike but for letter case
// replaces it; several are listed in byte order and replace nothing.
TEST(FindSpelling, TheNameOpenedOrTheSpellingsThatMakeItAmbiguous) {
  TemporaryDirectory directory;
  // This needs a file system that tells letter case apart; on one that does not, "exact.zip" and
  // "EXACT.ZIP" would be a single file.
  for (const char* name : {"exact.zip", "EXACT.ZIP", "Notes.zip", "b.zip", "B.ZIP", "b.Zip"}) {
    WriteFileText(directory.File(name), "x");
  }
  ASSERT_EQ(symlink("none.zip", directory.File("dangling.zip").c_str()), 0);
  ASSERT_EQ(mkdir(directory.File("dir.zip").c_str(), 0755), 0);
  constexpr EntryKind kRegular = EntryKind::kRegular;
  constexpr EntryKind kUnknown = EntryKind::kUnknown;
  // An exact name lists no spellings even if others exist, as "exact.zip" shows beside
  // "EXACT.ZIP". Only regular files get a kind: a link or a directory comes back as kUnknown, and
  // so do a missing and an ambiguous name.
  struct Case {
    std::string given;
    LetterCase letter_case;
    EntryKind kind;  // a regular file as given or respelled is opened as a listed one
    std::string name;
    std::vector<std::string> spellings;
  } cases[] = {
      {"exact.zip", LetterCase::kAsGiven, kRegular, "exact.zip", {}},
      {"notes.ZIP", LetterCase::kRespelled, kRegular, "Notes.zip", {"Notes.zip"}},
      {"DANGLING.ZIP", LetterCase::kRespelled, kUnknown, "dangling.zip", {"dangling.zip"}},
      {"b.zIP", LetterCase::kAmbiguous, kUnknown, "b.zIP", {"B.ZIP", "b.Zip", "b.zip"}},
      {"Exact.zip", LetterCase::kAmbiguous, kUnknown, "Exact.zip", {"EXACT.ZIP", "exact.zip"}},
      {"missing.zip", LetterCase::kAsGiven, kUnknown, "missing.zip", {}},
      {"dangling.zip", LetterCase::kAsGiven, kUnknown, "dangling.zip", {}},  // there, as a link
      {"dir.zip", LetterCase::kAsGiven, kUnknown, "dir.zip", {}},
      {"no/such/dir.zip", LetterCase::kAsGiven, kUnknown, "no/such/dir.zip", {}},
  };
  for (const Case& c : cases) {
    Spelt spelt = SpellingOf(directory.File(c.given));
    EXPECT_EQ(spelt.letter_case, c.letter_case) << c.given;
    EXPECT_EQ(spelt.kind, c.kind) << c.given;
    // Respelling changes the last part and keeps the directory in front, while the spellings are
    // bare entry names.
    EXPECT_EQ(spelt.name, directory.File(c.name)) << c.given;
    EXPECT_EQ(spelt.spellings, c.spellings) << c.given;
  }
}

TEST(FindSpelling, ManySpellingsKeepTheFirstInByteOrderAndCountAll) {
  TemporaryDirectory directory;
  std::vector<std::string> all;
  for (int bits = 0; bits < 16; ++bits) {  // every spelling of "abcd", in a scrambled order
    std::string name = "abcd";
    // 7 and 16 share no factor, so each value from 0 to 15 comes up once. A set bit makes the
    // letter at its position a capital: for bits = 1 the value is 7, binary 0111, which gives
    // "ABCd".
    int scrambled = (bits * 7) % 16;
    for (int i = 0; i < 4; ++i) {
      if ((scrambled & (1 << i)) != 0) name[static_cast<std::size_t>(i)] -= 'a' - 'A';
    }
    WriteFileText(directory.File(name), "x");
    all.push_back(name);
  }
  std::sort(all.begin(), all.end());
  // The exact name would win over all the others, so it goes from both the list and the directory.
  // That leaves 15 spellings for a name that no longer exists as given.
  all.erase(std::remove(all.begin(), all.end(), "abcd"), all.end());
  ASSERT_EQ(unlink(directory.File("abcd").c_str()), 0);
  Spelt spelt = SpellingOf(directory.File("abcd"));
  EXPECT_EQ(spelt.letter_case, LetterCase::kAmbiguous);
  EXPECT_EQ(spelt.count, 15u);
  // The kept names must be the first in byte order, not the first that the directory happens to
  // return, or the message would change from one file system to another.
  EXPECT_EQ(spelt.spellings, std::vector<std::string>(all.begin(), all.begin() + Spellings::kMost));
}
