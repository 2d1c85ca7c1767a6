// Points in the file services where a test build can make an operation fail
// or come back short. The program's build never injects a fault.
#pragma once

enum class FileOperation { kOpen, kSeek, kRead, kWrite, kTruncate };
enum class Fault { kNone, kFail, kShort };

// Called once by each file operation before it does anything.
Fault FaultAt(FileOperation operation);
