// Diagnostics on stderr, in the usual form of Linux tools: "vesker: ...".
// The console (stdout) keeps its own messages; these say the same for
// scripts and logs.
#pragma once

#include <string_view>

// Writes "vesker: NAME: REASON" and a line end on stderr. While the editor's
// full screen is up, the line is held until the program ends, so that it is
// not lost with that screen. On a terminal the name is shown as the console
// shows names (safe_name.h).
void ReportError(std::string_view name, std::string_view reason);

// The same line, held until the program ends: the reason for an end, written
// behind the console's last message.
void ReportErrorAtExit(std::string_view name, std::string_view reason);

// Writes "vesker: TEXT NAME" and a line end on stderr, the name as
// ReportError shows it.
void ReportAboutName(std::string_view text, std::string_view name);

// Writes the line and a line end on stderr, as it is.
void WriteErrorLine(std::string_view line);
// The same, held until the program ends.
void WriteErrorLineAtExit(std::string_view line);

// Writes the lines held, once the console is restored. Called by
// ExitProgram.
void WriteHeldErrors();
