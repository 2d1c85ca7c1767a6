/*
 * Prints a fixed warranty text in one colour, a row for each array entry.
 */
#include "text/notice.h"

#include "platform/console/console.h"

namespace {

constexpr const char* kNotice[] = {
    "This program is provided as is, without warranty of any kind,",
    "either expressed or implied, including the warranties of",
    "merchantability and fitness for a particular purpose.",
    "",
    "The author shall not be liable for any damage or loss of data",
    "caused by the use of this program, or by the inability to use it.",
    "You use it entirely at your own risk.",
};

}  // namespace

void ShowNotice() {
  SetForeground(kYellow);
  // The line end goes before each line, so the first one starts on a fresh row even when the
  // cursor stands mid-row.
  for (const char* line : kNotice) {
    WriteLineEnd();
    WriteText(line);
  }
  WriteLineEnd();
  WriteLineEnd();
}
