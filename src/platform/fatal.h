// The program's way to stop on an error: a message on a line of its own and
// exit code 2.
#pragma once

#include <string_view>

// Writes the message and a line end, then ends the program with exit code 2.
[[noreturn]] void Fatal(std::string_view message);

// Takes the pending I/O status; when it is not 0, writes
// "ERROR (#<status>) <operation> file." on a line of its own and ends the
// program with exit code 2. Made after every open and seek.
void CheckIo(const char* operation);
