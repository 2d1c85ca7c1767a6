#include "archive/forward_walk.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

std::uint32_t WalkOf(const Bytes& bytes) {
  auto walk = [](File& file) -> std::uint64_t { return FindCommentField(file); };
  return static_cast<std::uint32_t>(FindInFile(bytes, walk));
}

}  // namespace

TEST(FindCommentField, ShortFilesHaveNone) {
  for (const char* text : {"", "P", "PK", "PK\x05"}) EXPECT_EQ(WalkOf(BytesOf(text)), 0u) << text;
}

TEST(FindCommentField, EndRecordAlone) {
  Bytes end;
  PutEndRecord(end, 0, "");
  EXPECT_EQ(WalkOf(end), 20u);
  EXPECT_EQ(WalkOf(BytesOf("PK\x05\x06")), 20u);  // the rest of the record is not looked at
}

TEST(FindCommentField, OneStoredMember) {
  // Local header at 0, central header at 30 + 5 + 3, end record at 38 + 46 + 5.
  EXPECT_EQ(WalkOf(BuildArchive({{"A.TXT", "abc"}}, "")), 109u);
  Bytes two = BuildArchive({{"one", "1111"}, {"two/", ""}}, "old comment");
  EXPECT_EQ(WalkOf(two), two.size() - 11 - 2);
}

TEST(FindCommentField, StopsAtTheFirstEndRecord) {
  Bytes archive_bytes = BuildArchive({{"A.TXT", "abc"}}, "");
  EXPECT_EQ(WalkOf(Concat(archive_bytes, archive_bytes)), 109u);
}

TEST(FindCommentField, AnythingElseEndsTheWalk) {
  Bytes archive_bytes = BuildArchive({{"A.TXT", "abc"}}, "");
  EXPECT_EQ(WalkOf(Concat(BytesOf("MZ self-extractor"), archive_bytes)), 0u);
  Bytes descriptor_in_between;
  PutLocalHeader(descriptor_in_between, "A.TXT", "abc");
  PutText(descriptor_in_between, "PK\x07\x08");
  PutLe32(descriptor_in_between, 0);
  EXPECT_EQ(WalkOf(Concat(descriptor_in_between, archive_bytes)), 0u);
  Bytes zip64;
  PutText(zip64, "PK\x06\x06");
  PutLe32(zip64, 44);
  EXPECT_EQ(WalkOf(Concat(zip64, archive_bytes)), 0u);
  for (const char* signature : {"PK\x05\x05", "PK\x06\x07", "PK\x03\x03"}) {
    EXPECT_EQ(WalkOf(Concat(BytesOf(signature), archive_bytes)), 0u);
  }
}

TEST(FindCommentField, DataDescriptorWithoutSizeEndsTheWalk) {
  // A member whose sizes follow its data: the walk cannot know where the data
  // ends, and here the data is itself an archive that must not be taken.
  Bytes inner = BuildArchive({{"inner.txt", "x"}}, "inner comment");
  Bytes outer;
  PutLocalHeader(outer, "inner.zip", "", 0x0008);
  outer.insert(outer.end(), inner.begin(), inner.end());
  EXPECT_EQ(WalkOf(outer), 0u);
  // Without the flag a size of 0 is an empty member.
  EXPECT_EQ(WalkOf(BuildArchive({{"empty", ""}}, "")), 30u + 5 + 46 + 5 + 20);
  // With the flag and a size, the size is used.
  Bytes sized;
  PutLocalHeader(sized, "A.TXT", "abc", 0x0008);
  PutCentralHeader(sized, "A.TXT", 0, 3);
  PutEndRecord(sized, 1, "");
  EXPECT_EQ(WalkOf(sized), 109u);
}

TEST(FindCommentField, NextPositionBeyond32BitsEndsTheWalk) {
  Bytes local;
  PutLocalHeader(local, "A", "");
  for (std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFE1u, 0xFFFFFFDFu}) {
    Bytes huge = local;
    huge[18] = static_cast<std::uint8_t>(size);
    huge[19] = static_cast<std::uint8_t>(size >> 8);
    huge[20] = static_cast<std::uint8_t>(size >> 16);
    huge[21] = static_cast<std::uint8_t>(size >> 24);
    // 0xFFFFFFE1 + 30 + 1 wraps to 0: the walk would begin again at the start.
    EXPECT_EQ(WalkOf(huge), 0u) << size;
  }
}

TEST(FindCommentField, CentralHeaderLengthsAreSkipped) {
  Bytes bytes;
  PutCentralHeader(bytes, "name", 0, 0);
  bytes[30] = 3;  // extra field length
  bytes[32] = 2;  // comment length
  PutText(bytes, "xyzcc");
  PutEndRecord(bytes, 1, "");
  EXPECT_EQ(WalkOf(bytes), 46u + 4 + 3 + 2 + 20);
}
