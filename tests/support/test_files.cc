/*
 * Gives tests real files in throwaway directories and builds ZIP records byte by byte. The Put
 * helpers append to the caller's buffer, so the order of calls is the order in the file, and a
 * record's offset is the buffer's size just before it is put. BuildArchive relies on this to link
 * the headers and the end record. FindInFile writes such bytes to disk and runs a search over
 * them.
 */
#include "support/test_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TemporaryDirectory::TemporaryDirectory() {
  // mkdtemp writes the name it chose over the six X characters, so the string must be writable and
  // is kept only afterwards.
  std::string pattern = "/tmp/veskertestXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  // A test may have taken the owner's rights away, and a directory without them cannot be emptied.
  // Both calls report through an error code, as a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, BytesOf(text));
}

// A file that cannot be opened gives no bytes, just like an empty one.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::int64_t FindInFile(const Bytes& bytes, std::uint64_t (*find)(File&)) {
  TemporaryDirectory directory;
  WriteFileBytes(directory.File("a.zip"), bytes);
  // Being static, it is shared by all calls, so each call closes it before it returns.
  static File file;  // holds a 32 KiB block: not on the stack
  OpenForUpdate(file, PathName(directory.File("a.zip")));
  if (TakeIoStatus() != 0) return -1;
  auto found = static_cast<std::int64_t>(find(file));
  CloseFile(file);
  // Drops a status left by the search or the close, so that it does not show up in a later test.
  DiscardIoStatus();
  return found;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Low byte first, and bits above 16 are dropped: 0x12345 gives 45 23.
void PutLe16(Bytes& bytes, std::uint32_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void PutLe32(Bytes& bytes, std::uint32_t value) {
  PutLe16(bytes, value & 0xFFFF);
  PutLe16(bytes, value >> 16);
}

void PutText(Bytes& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

void PutLocalHeader(Bytes& bytes, const std::string& name, const std::string& data,
                    std::uint16_t flags) {
  // The signatures hold no zero byte, so the conversion from a literal to a string keeps all four
  // bytes.
  PutText(bytes, "PK\x03\x04");
  PutLe16(bytes, 10);  // version needed
  PutLe16(bytes, flags);
  PutLe16(bytes, 0);  // stored
  PutLe32(bytes, 0);  // time and date
  PutLe32(bytes, 0);  // crc (not checked by the walk)
  PutLe32(bytes, static_cast<std::uint32_t>(data.size()));
  PutLe32(bytes, static_cast<std::uint32_t>(data.size()));
  PutLe16(bytes, static_cast<std::uint32_t>(name.size()));
  PutLe16(bytes, 0);
  PutText(bytes, name);
  PutText(bytes, data);
}

// The fixed part takes 46 bytes, then comes the name. Name, size and offset must match the local
// header put earlier; nothing here checks that.
void PutCentralHeader(Bytes& bytes, const std::string& name, std::uint32_t local_offset,
                      std::uint32_t data_size) {
  PutText(bytes, "PK\x01\x02");
  PutLe16(bytes, 20);
  PutLe16(bytes, 10);
  PutLe16(bytes, 0);
  PutLe16(bytes, 0);
  PutLe32(bytes, 0);
  PutLe32(bytes, 0);
  PutLe32(bytes, data_size);
  PutLe32(bytes, data_size);
  PutLe16(bytes, static_cast<std::uint32_t>(name.size()));
  PutLe16(bytes, 0);
  PutLe16(bytes, 0);
  PutLe16(bytes, 0);
  PutLe16(bytes, 0);
  PutLe32(bytes, 0);
  PutLe32(bytes, local_offset);
  PutText(bytes, name);
}

void PutLe64(Bytes& bytes, std::uint64_t value) {
  PutLe32(bytes, static_cast<std::uint32_t>(value));
  PutLe32(bytes, static_cast<std::uint32_t>(value >> 32));
}

void PutEndRecord(Bytes& bytes, std::uint16_t entries, const std::string& comment,
                  std::uint32_t directory_size, std::uint32_t directory_offset) {
  PutText(bytes, "PK\x05\x06");
  PutLe16(bytes, 0);
  PutLe16(bytes, 0);
  PutLe16(bytes, entries);
  PutLe16(bytes, entries);
  PutLe32(bytes, directory_size);
  PutLe32(bytes, directory_offset);
  PutLe16(bytes, static_cast<std::uint32_t>(comment.size()));
  PutText(bytes, comment);
}

// One member "a" with data "xy" takes 30 + 1 + 2 = 33 bytes, so the directory starts at 33 and is
// 46 + 1 = 47 bytes long. The end record adds 22 bytes and the comment.
Bytes BuildArchive(const std::vector<std::pair<std::string, std::string>>& members,
                   const std::string& comment) {
  Bytes bytes;
  std::vector<std::uint32_t> offsets;
  for (const auto& [name, data] : members) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    PutLocalHeader(bytes, name, data);
  }
  auto directory_offset = static_cast<std::uint32_t>(bytes.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    PutCentralHeader(bytes, members[i].first, offsets[i],
                     static_cast<std::uint32_t>(members[i].second.size()));
  }
  auto directory_size = static_cast<std::uint32_t>(bytes.size() - directory_offset);
  PutEndRecord(bytes, static_cast<std::uint16_t>(members.size()), comment, directory_size,
               directory_offset);
  return bytes;
}

void PutZip64EndRecord(Bytes& bytes, std::uint64_t entries, std::uint64_t directory_size,
                       std::uint64_t directory_offset) {
  PutText(bytes, "PK\x06\x06");
  // 2 + 2 + 4 + 4 + 4 * 8 = 44: the signature and this field itself are not counted.
  PutLe64(bytes, 44);  // the size of the rest of the record
  PutLe16(bytes, 45);
  PutLe16(bytes, 45);
  PutLe32(bytes, 0);
  PutLe32(bytes, 0);
  PutLe64(bytes, entries);
  PutLe64(bytes, entries);
  PutLe64(bytes, directory_size);
  PutLe64(bytes, directory_offset);
}

void PutZip64Locator(Bytes& bytes, std::uint64_t record_offset) {
  PutText(bytes, "PK\x06\x07");
  PutLe32(bytes, 0);
  PutLe64(bytes, record_offset);
  PutLe32(bytes, 1);
}
