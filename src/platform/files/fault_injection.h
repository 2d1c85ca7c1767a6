// Test control of the fault-injection build.
#pragma once

#include <initializer_list>

#include "platform/files/fault_points.h"

// From now on, the n-th operation of the given kinds gets `fault` (n counts
// from 1; 0 injects nothing but still counts).
void InjectFault(int n, Fault fault, std::initializer_list<FileOperation> kinds);
// The same for each of several operations (at most four), as a disk that
// fails a write and then a later one.
void InjectFaults(std::initializer_list<int> operations, Fault fault,
                  std::initializer_list<FileOperation> kinds);
// How many operations of those kinds have run since InjectFault.
int FileOperationsSeen();
// While `cold`, every read from the page cache alone finds its pages cold,
// whatever the cache holds; apart from the faults above.
void InjectColdPageCache(bool cold);
