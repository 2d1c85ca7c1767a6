#include "text/header_file.h"

#include "main/check_io.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/comment_text.h"

PathName HeaderFileName;
File HeaderFile;

void ReadHeaderFile() {
  HeaderFileName = ExpandPath(Argument(2));
  WriteText("Reading header file ");
  WriteText(HeaderFileName.view());
  WriteLineEnd();
  OpenTextForReading(HeaderFile, HeaderFileName);
  CheckIo("Opening");
  ClearGrid();
  int line = 1;
  while (!AtEndOfText(HeaderFile)) {
    CheckIo("Reading");  // a read that failed while looking ahead
    if (line > kGridLines) {
      WriteText("Too many lines...");
      WriteLineEnd();
      ExitProgram(2);
    }
    LineGrid[line] = ReadTextField(HeaderFile, kLineWidth);
    SkipToNextLine(HeaderFile);
    ++line;
  }
  CloseFile(HeaderFile);
  IoStatus();
  PadGrid();
}
