// The fault-injection build: the n-th file operation (of the chosen kinds)
// fails or comes back short.
#include "platform/files/fault_injection.h"
#include "platform/files/files.h"

namespace {

int OperationsSeen = 0;
int FaultyOperation = 0;
Fault InjectedFault = Fault::kNone;
unsigned KindsCounted = 0;
bool ColdPageCache = false;

unsigned Bit(FileOperation operation) { return 1u << static_cast<unsigned>(operation); }

}  // namespace

void InjectFault(int n, Fault fault, std::initializer_list<FileOperation> kinds) {
  file_detail::FaultsArmed = true;
  OperationsSeen = 0;
  FaultyOperation = n;
  InjectedFault = fault;
  KindsCounted = 0;
  for (FileOperation kind : kinds) KindsCounted |= Bit(kind);
}

int FileOperationsSeen() { return OperationsSeen; }

void InjectColdPageCache(bool cold) { ColdPageCache = cold; }

Fault FaultAt(FileOperation operation) {
  if (operation == FileOperation::kCachedRead && ColdPageCache) return Fault::kFail;
  if ((KindsCounted & Bit(operation)) == 0) return Fault::kNone;
  return ++OperationsSeen == FaultyOperation ? InjectedFault : Fault::kNone;
}
