// The program's way to stop on an error: a message on a line of its own and
// exit code 2.
#pragma once

#include <string_view>

// Writes the message and a line end, then ends the program with exit code 2.
// A full screen is left first: the message is shown on the normal screen.
[[noreturn]] void Fatal(std::string_view message);
