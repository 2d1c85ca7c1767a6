#include "text/header_file.h"

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "text/line_grid.h"

namespace {

File HeaderFile;

}  // namespace

void ReadHeaderFile(const PathName& name) {
  WriteText("Reading header file ");
  WriteName(name.view());
  WriteLineEnd();
  OpenTextForReading(HeaderFile, name);
  CheckIo("Opening");
  ClearGrid();
  int line = 1;
  while (!AtEndOfText(HeaderFile)) {
    CheckIo("Reading");  // a read that failed while looking ahead
    if (line > kGridLines) {
      CloseFile(HeaderFile);
      Fatal("Too many lines...");
    }
    LineGrid[line] = ReadTextField(HeaderFile, kLineWidth);
    SkipToNextLine(HeaderFile);
    ++line;
  }
  CloseFile(HeaderFile);
  DiscardIoStatus();
  PadGrid();
}
