// Helpers for tests that need real files: a fresh temporary directory and
// whole-file reads and writes. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A new empty directory under /tmp whose path holds no dot; removed with its
// contents when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);
Bytes ReadFileBytes(const std::string& path);
Bytes BytesOf(const std::string& text);

// Little-endian helpers for building ZIP records by hand.
void PutLe16(Bytes& bytes, std::uint32_t value);
void PutLe32(Bytes& bytes, std::uint32_t value);
void PutText(Bytes& bytes, const std::string& text);

// A local header for a stored member with the given name and data.
void PutLocalHeader(Bytes& bytes, const std::string& name, const std::string& data,
                    std::uint16_t flags = 0);
// A central header for that member.
void PutCentralHeader(Bytes& bytes, const std::string& name, std::uint32_t local_offset,
                      std::uint32_t data_size);
// An end record with the given comment.
void PutEndRecord(Bytes& bytes, std::uint16_t entries, const std::string& comment);
// A whole archive of stored members, with the given archive comment.
Bytes BuildArchive(const std::vector<std::pair<std::string, std::string>>& members,
                   const std::string& comment);
