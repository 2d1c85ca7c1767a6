// Finds the archive comment from the end of the file, for the archives the
// forward walk cannot read: members with data descriptors, bytes in front of
// the archive (self-extractors), ZIP64 records.
//
// Every "PK\5\6" of the file's last 65,557 bytes is a candidate; the one
// nearest the end that checks out is taken. A candidate checks out when its
// comment fits in the file and its central directory ends right in front of
// it (or in front of its ZIP64 end record): the directory's bytes are exactly
// a chain of central headers, as many as the record says. Each central header
// is read once however many candidates point into the directory, so the
// search takes time in proportion to the directory, not to it times the
// candidates. The directory's stated offset is never used, so bytes in
// front of the archive do not matter, and an end record inside a stored
// comment or a stored member is not taken for the real one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/files.h"

// The offset of the comment-length field of the first candidate that checks
// out, or 0 when none does. Writes nothing and never ends the program.
std::uint64_t LocateCommentField(File& archive);

// What one search finds, each answer 0 where none checks out; the
// candidates and their directories are walked once for all three:
// - `field`, as LocateCommentField gives it;
// - `past_end_field`: the same, but a comment length that runs past the end
//   of the file does not reject a record (what a power failure leaves: the
//   length written, not the bytes), so that a batch run can mend it; an
//   empty archive's record still counts only where its comment ends the
//   file;
// - `readers_field`, as LocateFieldReadersUse gives it;
// and how many end record signatures it met (where it found none to take,
// a reader learns whether there were none at all).
struct EndSearch {
  std::uint64_t field = 0;
  std::uint64_t past_end_field = 0;
  std::uint64_t readers_field = 0;
  std::size_t signatures = 0;
};
EndSearch SearchFromTheEnd(File& archive);

// The field of the end record that some reader searching from the end may
// use, to be told from the one found: as `past_end_field`, but as lenient as
// the readers are: an empty archive's record counts wherever its comment
// ends (some take the last record whose comment fits, some the last record,
// taking its comment as far as the file goes), and a directory of another
// count than its record states too.
std::uint64_t LocateFieldReadersUse(File& archive);
