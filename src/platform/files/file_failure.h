// Ending the program on a failed file operation: the console's message and
// the failure's reason on stderr.
#pragma once

#include <string_view>

#include "platform/files/files.h"

// Fatal, for a failed file operation: stderr also gets
// "vesker: NAME: REASON" with the failed file's name and the system's words
// for the failure, once the console is restored. Drops the pending status.
[[noreturn]] void FatalFileFailure(std::string_view message, FileFailure failure);

// Takes the pending I/O status; when it is not 0, writes
// "ERROR (#<status>) <operation> file." on a line of its own, reports the
// failure on stderr as FatalFileFailure does and ends the program with exit
// code 2. Made after every open and seek.
void CheckIo(const char* operation);
