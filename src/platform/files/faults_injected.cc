// The fault-injection build: the n-th file operation (of the chosen kinds)
// fails or comes back short.
#include <algorithm>
#include <array>

#include "platform/files/fault_injection.h"
#include "platform/files/files.h"

namespace {

int OperationsSeen = 0;
std::array<int, 4> FaultyOperations{};
Fault InjectedFault = Fault::kNone;
// One bit for each FileOperation; an operation whose bit is clear is neither counted nor made to
// fail.
unsigned KindsCounted = 0;
bool ColdPageCache = false;

unsigned Bit(FileOperation operation) { return 1u << static_cast<unsigned>(operation); }

}  // namespace

void InjectFaults(std::initializer_list<int> operations, Fault fault,
                  std::initializer_list<FileOperation> kinds) {
  // Nothing here clears it again, so it stays set even after a call that injects nothing.
  file_detail::FaultsArmed = true;
  OperationsSeen = 0;
  // Slots left at 0 match no operation, since the count is raised before it is compared.
  FaultyOperations = {};
  std::size_t count = 0;
  for (int n : operations) {
    // Numbers past the fourth are dropped without a word.
    if (count < FaultyOperations.size()) FaultyOperations[count++] = n;
  }
  InjectedFault = fault;
  KindsCounted = 0;
  for (FileOperation kind : kinds) KindsCounted |= Bit(kind);
}

void InjectFault(int n, Fault fault, std::initializer_list<FileOperation> kinds) {
  InjectFaults({n}, fault, kinds);
}

int FileOperationsSeen() { return OperationsSeen; }

void InjectColdPageCache(bool cold) { ColdPageCache = cold; }

Fault FaultAt(FileOperation operation) {
  // Answered before the count, so a read found cold this way does not shift the numbering of later
  // operations.
  if (operation == FileOperation::kCachedRead && ColdPageCache) return Fault::kFail;
  if ((KindsCounted & Bit(operation)) == 0) return Fault::kNone;
  ++OperationsSeen;
  // With operations {2, 5}, the second and fifth counted calls get the fault.
  bool faulty = std::find(FaultyOperations.begin(), FaultyOperations.end(), OperationsSeen) !=
                FaultyOperations.end();
  return faulty ? InjectedFault : Fault::kNone;
}
