// The check made after every open and seek.
#pragma once

// Takes the pending I/O status; when it is not 0, writes
// "ERROR (#<status>) <operation> file." on a line of its own and ends the
// program with exit code 2.
void CheckIo(const char* operation);
