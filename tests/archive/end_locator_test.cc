#include "archive/end_locator.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace {

std::uint64_t LocateIn(const Bytes& bytes) {
  return static_cast<std::uint64_t>(FindInFile(bytes, LocateCommentField));
}

void PutLe16At(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// An archive of two members and this comment; `field` is its comment field.
struct Sample {
  Bytes bytes;
  std::size_t field;
  std::size_t end;  // the end record
};

Sample Plain(const std::string& comment = "comment") {
  Bytes bytes = BuildArchive({{"one.txt", "1111"}, {"two.txt", "22"}}, comment);
  std::size_t field = bytes.size() - comment.size() - 2;
  return {bytes, field, field - 20};
}

// A ZIP64 archive: local headers, directory, ZIP64 end record and locator,
// end record with the ZIP64 markers. `stated` replaces the locator's offset.
Sample Zip64(std::size_t prefix = 0, std::int64_t stated_shift = 0) {
  Bytes bytes(prefix, 'S');
  std::uint64_t first = bytes.size();
  PutLocalHeader(bytes, "big.bin", "data");
  std::uint64_t directory = bytes.size();
  PutCentralHeader(bytes, "big.bin", static_cast<std::uint32_t>(first), 4);
  std::uint64_t directory_size = bytes.size() - directory;
  std::uint64_t record = bytes.size();
  PutZip64EndRecord(bytes, 1, directory_size, directory - prefix);
  PutZip64Locator(bytes, record - prefix + static_cast<std::uint64_t>(stated_shift));
  std::size_t end = bytes.size();
  PutText(bytes, "PK\x05\x06");
  PutLe16(bytes, 0xFFFF);
  PutLe16(bytes, 0xFFFF);
  PutLe16(bytes, 0xFFFF);
  PutLe16(bytes, 0xFFFF);
  PutLe32(bytes, 0xFFFFFFFF);
  PutLe32(bytes, 0xFFFFFFFF);
  PutLe16(bytes, 2);
  PutText(bytes, "64");
  return {bytes, end + 20, end};
}

// The locator states an offset 16 bytes into the real record, and a "PK\6\6"
// stands there, over the record's unused disk numbers.
Sample Zip64Overlapped() {
  Sample sample = Zip64(0, 16);
  std::size_t stated = sample.end - 20 - 56 + 16;
  for (char c : std::string("PK\x06\x06")) sample.bytes[stated++] = static_cast<std::uint8_t>(c);
  return sample;
}

// An archive of no members in ZIP64 form: its ZIP64 end record at offset 0,
// the locator and the end record, nothing else.
Sample EmptyZip64() {
  Bytes bytes;
  PutZip64EndRecord(bytes, 0, 0, 0);
  PutZip64Locator(bytes, 0);
  std::size_t end = bytes.size();
  PutEndRecord(bytes, 0xFFFF, "none", 0xFFFFFFFF, 0xFFFFFFFF);
  return {bytes, end + 20, end};
}

}  // namespace

TEST(LocateCommentField, AcceptsAndRejects) {
  Sample plain = Plain();
  Sample zip64 = Zip64();
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t field;  // 0: rejected
  } cases[] = {
      {"a plain archive", plain.bytes, plain.field},
      {"bytes in front", Concat(BytesOf("MZ stub"), plain.bytes), plain.field + 7},
      {"too short for an end record", BytesOf("PK\x05\x06 short"), 0},
      {"not an archive", BytesOf(std::string(200, 'x')), 0},
      {"ZIP64 as written", zip64.bytes, zip64.field},
      {"ZIP64 shifted by a stub: the record right in front of the locator", Zip64(100).bytes,
       Zip64(100).field},
      {"ZIP64 locator pointing nowhere, a record in front", Zip64(0, 3).bytes, Zip64(0, 3).field},
      // A record stated where its 56 bytes would overlap the locator does not
      // count; the one right in front of the locator does.
      {"ZIP64 record stated to overlap its locator", Zip64Overlapped().bytes, zip64.field},
      {"ZIP64 of no members, its record at offset 0", EmptyZip64().bytes, EmptyZip64().field},
  };
  for (const Case& c : cases) EXPECT_EQ(LocateIn(c.bytes), c.field) << c.what;

  auto broken = [](Sample sample, auto change) {
    change(sample);
    return sample.bytes;
  };
  Case rejected[] = {
      {"comment longer than the file",
       broken(plain, [](Sample& s) { PutLe16At(s.bytes, s.field, 8); }), 0},
      {"directory size past the end record",
       broken(plain, [](Sample& s) { s.bytes[s.end + 14] = 1; }), 0},
      {"chain that stops short",
       broken(plain,
              [](Sample& s) {
                s.bytes[s.end + 12] = static_cast<std::uint8_t>(s.bytes[s.end + 12] - 1);
              }),
       0},
      {"chain that runs past the end record",
       broken(plain,
              [](Sample& s) {
                std::size_t second = s.end - 46 - 7;  // the second central header
                s.bytes[second + 32] = 1;             // a member comment of one byte
              }),
       0},
      {"wrong entry count", broken(plain, [](Sample& s) { s.bytes[s.end + 10] = 3; }), 0},
      {"ZIP64 locator pointing nowhere, nothing in front",
       broken(Zip64(0, 3), [](Sample& s) { s.bytes[s.end - 20 - 56] = 'X'; }), 0},
      {"ZIP64 entry count wrong",
       broken(zip64, [](Sample& s) { s.bytes[s.end - 20 - 56 + 32] = 2; }), 0},
  };
  for (const Case& c : rejected) EXPECT_EQ(LocateIn(c.bytes), c.field) << c.what;
}

// A comment that runs past the end of the file is taken as far as it goes,
// where the directory checks out; readers take a directory of another count
// too, and an empty archive's record whose comment runs past the end.
TEST(LocateFieldReadersUse, TakesACommentPastTheEnd) {
  auto past_end = [](const Bytes& bytes) {
    return static_cast<std::uint64_t>(
        FindInFile(bytes, [](File& file) { return SearchFromTheEnd(file).past_end_field; }));
  };
  auto readers = [](const Bytes& bytes) {
    return static_cast<std::uint64_t>(FindInFile(bytes, LocateFieldReadersUse));
  };
  Sample plain = Plain();
  PutLe16At(plain.bytes, plain.field, 8);
  EXPECT_EQ(LocateIn(plain.bytes), 0u);
  EXPECT_EQ(past_end(plain.bytes), plain.field);
  EXPECT_EQ(readers(plain.bytes), plain.field);
  plain.bytes[plain.end + 10] = 3;  // a wrong entry count
  EXPECT_EQ(past_end(plain.bytes), 0u);
  EXPECT_EQ(readers(plain.bytes), plain.field);
  Bytes empty;
  PutEndRecord(empty, 0, "note");
  PutLe16At(empty, 20, 9);
  EXPECT_EQ(past_end(empty), 0u);
  EXPECT_EQ(readers(empty), 20u);
  PutLe16At(empty, 20, 1);  // bytes behind its comment
  EXPECT_EQ(LocateIn(empty), 0u);
  EXPECT_EQ(past_end(empty), 0u);
  EXPECT_EQ(readers(empty), 20u);
}

// A ZIP64 locator in front of a record with no ZIP64 end record where it
// points is bytes that look like one (here the end of the last central
// header's name): the record is taken as it stands, as readers take it.
TEST(LocateCommentField, ALocatorWithoutItsRecordIsNoZip64Archive) {
  std::string name = "a" + std::string("PK\x06\x07", 4) + std::string(16, '\x11');
  Bytes bytes;
  PutLocalHeader(bytes, name, "data");
  std::uint32_t directory = static_cast<std::uint32_t>(bytes.size());
  PutCentralHeader(bytes, name, 0, 4);
  std::uint32_t directory_size = static_cast<std::uint32_t>(bytes.size()) - directory;
  std::size_t end = bytes.size();
  PutEndRecord(bytes, 1, "note", directory_size, directory);
  EXPECT_EQ(LocateIn(bytes), end + 20);
}

TEST(LocateCommentField, EmptyArchiveOnlyAtTheEndOfTheFile) {
  Bytes empty;
  PutEndRecord(empty, 0, "note");
  EXPECT_EQ(LocateIn(empty), 20u);
  EXPECT_EQ(LocateIn(Concat(BytesOf("front"), empty)), 25u);
  EXPECT_EQ(LocateIn(Concat(empty, BytesOf("behind"))), 0u);
}

TEST(LocateCommentField, CandidatesThatFailAreSkipped) {
  // A comment holding an end record of its own, with a wrong count: the real
  // one in front of it is found.
  Bytes fake;
  PutEndRecord(fake, 5, "", 46, 0);
  std::string fake_text(fake.begin(), fake.end());
  Sample sample = Plain("before " + fake_text + " after");
  EXPECT_EQ(LocateIn(sample.bytes), sample.field);
}

TEST(LocateCommentField, StoredArchiveBehindADataDescriptor) {
  // The member is itself an archive, and its sizes follow it: the outer end
  // record, nearest the end, is the one found.
  Bytes inner = BuildArchive({{"inner.txt", "x"}}, "inner comment");
  Bytes outer;
  PutLocalHeader(outer, "inner.zip", "", 0x0008);
  outer.insert(outer.end(), inner.begin(), inner.end());
  PutText(outer, "PK\x07\x08");
  for (int i = 0; i < 3; ++i) PutLe32(outer, 0);
  auto directory = static_cast<std::uint32_t>(outer.size());
  PutCentralHeader(outer, "inner.zip", 0, static_cast<std::uint32_t>(inner.size()));
  auto size = static_cast<std::uint32_t>(outer.size() - directory);
  PutEndRecord(outer, 1, "outer", size, directory);
  EXPECT_EQ(LocateIn(outer), outer.size() - 5 - 2);
}

TEST(LocateCommentField, EntryCountIsCountedModulo65536) {
  Bytes bytes;
  for (int i = 0; i < 65536; ++i) PutCentralHeader(bytes, "", 0, 0);
  Bytes archive = bytes;
  PutEndRecord(archive, 0, "", static_cast<std::uint32_t>(bytes.size()), 0);
  EXPECT_EQ(LocateIn(archive), bytes.size() + 20);
}

TEST(LocateCommentField, DirectoriesThatShareHeadersCountFromTheirOwnStart) {
  // Three members; the end record's comment holds a second end record whose
  // directory starts at another of the same central headers, so that the
  // walks from the two starts meet. Each counts its headers from its own.
  Bytes archive = BuildArchive({{"a", "1"}, {"b", "2"}, {"c", "3"}}, std::string(22, ' '));
  std::size_t end = archive.size() - 22 - 22;
  std::size_t header = 30 + 1 + 1;  // the first central header
  std::size_t headers[] = {header * 3, header * 3 + 47, header * 3 + std::size_t{47} * 2};
  auto with = [&](std::size_t start, std::uint16_t entries, std::size_t inner_start) {
    Bytes bytes = archive;
    PutLe16At(bytes, end + 10, entries);
    bytes[end + 12] = static_cast<std::uint8_t>(end - start);
    Bytes inner;
    PutEndRecord(inner, 2, "", static_cast<std::uint32_t>(end + 22 - inner_start), 0);
    std::copy(inner.begin(), inner.end(), bytes.end() - 22);
    return bytes;
  };
  ASSERT_EQ(LocateIn(archive), end + 20);
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t field;
  } cases[] = {
      {"the real directory, the inner one from the second header", with(headers[0], 3, headers[1]),
       end + 20},
      {"the last two headers, the inner one from the first", with(headers[1], 2, headers[0]),
       end + 20},
      {"the last two headers counted as three", with(headers[1], 3, headers[0]), 0},
      {"the whole directory counted as two", with(headers[0], 2, headers[1]), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LocateIn(c.bytes), c.field) << c.what;
}
