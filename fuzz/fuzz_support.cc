#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "support/command_line.h"

void ExitProgram(int code) { throw ProgramExit{code}; }

std::string ScratchPath(const char* name) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string directory = std::string(base) + "/veskerfuzz" + std::to_string(getpid());
  mkdir(directory.c_str(), 0700);
  return directory + "/" + name;
}

void WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (descriptor < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = write(descriptor, data + done, size - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  close(descriptor);
}

Bytes ReadScratch(const std::string& path) {
  Bytes bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  int c = 0;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
  std::fclose(file);
  return bytes;
}

void StartWith(std::vector<std::string> arguments) {
  std::vector<char*>& argv = CommandLine(std::move(arguments));
  StartProgram(static_cast<int>(argv.size()), argv.data());
}
