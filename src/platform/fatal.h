// The program's way to stop on an error: a message on a line of its own and
// exit code 2.
#pragma once

#include <string_view>

#include "platform/files.h"

// Writes the message and a line end, then ends the program with exit code 2.
// A full screen is left first: the message is shown on the normal screen.
[[noreturn]] void Fatal(std::string_view message);

// Fatal, for a failed file operation: stderr also gets
// "vesker: NAME: REASON" with the failed file's name and the system's words
// for the failure, once the console is restored. Drops the pending status.
[[noreturn]] void FatalFileFailure(std::string_view message, FileFailure failure);

// Takes the pending I/O status; when it is not 0, writes
// "ERROR (#<status>) <operation> file." on a line of its own, reports the
// failure on stderr as FatalFileFailure does and ends the program with exit
// code 2. Made after every open and seek.
void CheckIo(const char* operation);
