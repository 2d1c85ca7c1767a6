// What the fuzz targets share: in these builds ExitProgram throws instead of
// ending the process, so that a target can go on with the next input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramExit {
  int code;
};

using Bytes = std::vector<std::uint8_t>;

// A file path of this process's own under /dev/shm (or /tmp).
std::string ScratchPath(const char* name);
void WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size);
Bytes ReadScratch(const std::string& path);

// Starts the program with these arguments (argv[0] is added).
void StartWith(std::vector<std::string> arguments);
