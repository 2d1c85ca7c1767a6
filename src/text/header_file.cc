#include "text/header_file.h"

#include "main/check_io.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "text/comment_text.h"
#include "text/fixed_text.h"

PathName HeaderFileName;
File HeaderFile;

void ReadHeaderFile() {
  HeaderFileName = ExpandPath(Argument(2));
  WriteText("Reading header file ");
  WriteText(HeaderFileName.view());
  WriteLineEnd();
  OpenTextForReading(HeaderFile, HeaderFileName);
  CheckIo("Opening");
  for (GridLine& line : LineGrid) line.Clear();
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
  for (int n = 1; n <= kGridLines; ++n) LineGrid[n] = PadTo(LineGrid[n], kLineWidth);
}
