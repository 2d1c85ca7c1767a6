/*
 * Fills static strings first and takes pointers into them last, since inserting the name moves
 * them.
 */
#include "support/command_line.h"

std::vector<char*>& CommandLine(std::vector<std::string> arguments) {
  static std::vector<std::string> kept;
  static std::vector<char*> argv;
  kept = std::move(arguments);
  kept.insert(kept.begin(), "vesker");
  argv.clear();
  for (std::string& argument : kept) argv.push_back(argument.data());
  return argv;
}
