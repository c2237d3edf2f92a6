#pragma once

#include "types.h"

// Where a folder's file system has no unnamed files, a copy is written under a hidden name with
// this prefix and six random characters, locked by its writer until it is named.
inline constexpr const char* leftoverPrefix = ".picsort-";
// Removes, of the files given (a folder's listing), such copies that no living writer holds and
// nobody wrote to for ten minutes: what a crash left. The picture each was copied from is still
// where it was, since a source goes only once its copy is named. Returns how many were removed.
int removeLeftoverCopies(const TextList& files);
