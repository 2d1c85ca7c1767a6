// Diagnostics on stderr, in the usual form of Linux tools: "vesker: ...".
// The console (stdout) keeps its own messages; these say the same for
// scripts and logs.
#pragma once

#include <string_view>

// Writes "vesker: NAME: REASON" and a line end on stderr.
void ReportError(std::string_view name, std::string_view reason);

// Writes the line and a line end on stderr, as it is.
void WriteErrorLine(std::string_view line);
