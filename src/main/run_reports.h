// How the run reports what the lower layers handed up and ends on an
// error: the console's message, the reason on stderr, exit code 2.
#pragma once

#include <string_view>

#include "platform/files/files.h"
#include "text/header_file.h"

// "ERROR (#<status>) <operation> file." on a line of its own, after a line
// end; stderr gets "vesker: NAME: REASON" once the console is restored.
[[noreturn]] void EndOnFileError(const char* operation, IoFailure failure, std::string_view name);

// "Unable to write to file", with the reason on stderr.
[[noreturn]] void EndOnWriteFailure(IoFailure failure, std::string_view name);

// The header file could not be read, or is not ten lines of text.
[[noreturn]] void EndOnHeaderFile(const HeaderFileOutcome& outcome, std::string_view name);
