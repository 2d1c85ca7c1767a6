// The search from the end reads each central header once, however many end
// records in the comment point back into the directory: the reads of such a
// file, counted by the fault points, stay within a few for each record of
// the reads of the same archive without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/end_locator.h"
#include "platform/files/fault_injection.h"
#include "support/test_files.h"

namespace {

constexpr int kMembers = 2000;
constexpr std::size_t kFront = 1000;  // bytes in front of the archive

struct Crafted {
  Bytes bytes;
  std::uint64_t field;  // the real end record's comment field
};

// Bytes in front of an archive of small stored members, the last one
// holding `last_data`, whose comment holds an end record for each of
// `starts` (offsets in the file), each stating the directory from there to
// itself.
Crafted Craft(const std::string& last_data, const std::vector<std::uint64_t>& starts) {
  Bytes bytes(kFront, 'S');
  std::vector<std::uint32_t> offsets;
  for (int i = 0; i < kMembers; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size() - kFront));
    PutLocalHeader(bytes, "m" + std::to_string(i), i == kMembers - 1 ? last_data : "x");
  }
  std::size_t directory = bytes.size();
  for (int i = 0; i < kMembers; ++i) {
    auto size = static_cast<std::uint32_t>(i == kMembers - 1 ? last_data.size() : 1);
    PutCentralHeader(bytes, "m" + std::to_string(i), offsets[i], size);
  }
  std::size_t end = bytes.size();
  constexpr std::size_t kRecord = 22;
  std::size_t comment = starts.size() * kRecord;
  PutEndRecord(bytes, kMembers, "", static_cast<std::uint32_t>(end - directory),
               static_cast<std::uint32_t>(directory - kFront));
  bytes[bytes.size() - 2] = static_cast<std::uint8_t>(comment);
  bytes[bytes.size() - 1] = static_cast<std::uint8_t>(comment >> 8);
  for (std::uint64_t start : starts) {
    PutEndRecord(bytes, kMembers, "", static_cast<std::uint32_t>(bytes.size() - start), 0);
  }
  return {bytes, end + 20};
}

// The central headers' offsets in the file.
std::vector<std::uint64_t> HeaderOffsets(const std::string& last_data) {
  Bytes plain = Craft(last_data, {}).bytes;
  std::vector<std::uint64_t> headers;
  for (std::size_t at = 0; at + 4 <= plain.size(); ++at) {
    if (plain[at] == 'P' && plain[at + 1] == 'K' && plain[at + 2] == 1 && plain[at + 3] == 2) {
      headers.push_back(at);
    }
  }
  return headers;
}

struct Counted {
  std::uint64_t field;
  int reads;
};

Counted CountReads(const Bytes& bytes) {
  TemporaryDirectory directory;
  WriteFileBytes(directory.File("a.zip"), bytes);
  static File file;
  OpenForUpdate(file, PathName(directory.File("a.zip")));
  EXPECT_EQ(TakeIoStatus(), 0);
  InjectFault(0, Fault::kNone, {FileOperation::kRead});
  std::uint64_t field = LocateCommentField(file);
  int reads = FileOperationsSeen();
  InjectFault(0, Fault::kNone, {});
  CloseFile(file);
  DiscardIoStatus();
  return {field, reads};
}

}  // namespace

TEST(EndLocatorReads, EachHeaderOnceWhateverTheCommentPointsAt) {
  constexpr std::size_t kRecords = 2900;  // as many as a comment holds
  Counted clean = CountReads(Craft("x", {}).bytes);
  ASSERT_NE(clean.field, 0u);
  ASSERT_GE(clean.reads, kMembers);

  std::vector<std::uint64_t> headers = HeaderOffsets("x");
  std::vector<std::uint64_t> all_at_the_start(kRecords, headers[0]);
  std::vector<std::uint64_t> each_at_another_header(headers.begin(),
                                                    headers.begin() + kRecords / 2);

  // Central headers in the last member's data, right in front of the
  // directory, each of whose extra field runs up to it: every start leads
  // into the directory from a header of its own.
  constexpr std::size_t kFeeders = 1300;
  std::string feeders;
  for (std::size_t i = 0; i < kFeeders; ++i) {
    Bytes header;
    PutCentralHeader(header, "", 0, 0);
    std::size_t extra = (kFeeders - 1 - i) * header.size();
    header[30] = static_cast<std::uint8_t>(extra);  // the extra field's length
    header[31] = static_cast<std::uint8_t>(extra >> 8);
    feeders.append(header.begin(), header.end());
  }
  std::vector<std::uint64_t> feeder_starts = HeaderOffsets(feeders);
  feeder_starts.resize(kFeeders);

  struct Case {
    const char* what;
    Crafted crafted;
    std::size_t records;
    int clean_reads;
  } cases[] = {
      {"every record at the directory's start", Craft("x", all_at_the_start), kRecords,
       clean.reads},
      {"each record at another central header", Craft("x", each_at_another_header), kRecords / 2,
       clean.reads},
      {"each record at a header that leads into the directory", Craft(feeders, feeder_starts),
       kFeeders, CountReads(Craft(feeders, {}).bytes).reads},
  };
  for (const Case& c : cases) {
    Counted crafted = CountReads(c.crafted.bytes);
    EXPECT_EQ(crafted.field, c.crafted.field) << c.what;
    EXPECT_LE(crafted.reads, c.clean_reads + 3 * static_cast<int>(c.records)) << c.what;
  }
}
