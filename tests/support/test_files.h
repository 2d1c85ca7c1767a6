// Helpers for tests that need real files: a fresh temporary directory and
// whole-file reads and writes. Test code only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/files.h"

using Bytes = std::vector<std::uint8_t>;

// A new empty directory under /tmp, removed with its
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

// Writes the bytes to a temporary file, opens it for update and gives what
// `find` answers on it; -1 when it cannot be opened.
std::int64_t FindInFile(const Bytes& bytes, std::uint64_t (*find)(File&));

// `a` followed by `b`.
Bytes Concat(Bytes a, const Bytes& b);

// Little-endian helpers for building ZIP records by hand.
void PutLe16(Bytes& bytes, std::uint32_t value);
void PutLe32(Bytes& bytes, std::uint32_t value);
void PutLe64(Bytes& bytes, std::uint64_t value);
void PutText(Bytes& bytes, const std::string& text);

// A local header for a stored member with the given name and data.
void PutLocalHeader(Bytes& bytes, const std::string& name, const std::string& data,
                    std::uint16_t flags = 0);
// A central header for that member.
void PutCentralHeader(Bytes& bytes, const std::string& name, std::uint32_t local_offset,
                      std::uint32_t data_size);
// An end record with the given comment.
void PutEndRecord(Bytes& bytes, std::uint16_t entries, const std::string& comment,
                  std::uint32_t directory_size = 0, std::uint32_t directory_offset = 0);
// A ZIP64 end record, and the locator that points at it.
void PutZip64EndRecord(Bytes& bytes, std::uint64_t entries, std::uint64_t directory_size,
                       std::uint64_t directory_offset);
void PutZip64Locator(Bytes& bytes, std::uint64_t record_offset);
// A whole archive of stored members, with the given archive comment; its end
// record gives the directory's true size and offset.
Bytes BuildArchive(const std::vector<std::pair<std::string, std::string>>& members,
                   const std::string& comment);
