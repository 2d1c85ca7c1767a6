/*
 * Answers every operation with no fault, keeping no count or state.
 */
#include "platform/files/fault_points.h"

Fault FaultAt(FileOperation /*operation*/) { return Fault::kNone; }
