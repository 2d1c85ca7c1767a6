// An argv for tests and fuzz targets that start the program themselves.
#pragma once

#include <string>
#include <vector>

// "vesker" followed by the arguments, as argv; valid until the next call.
std::vector<char*>& CommandLine(std::vector<std::string> arguments);
