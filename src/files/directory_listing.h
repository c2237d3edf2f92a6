#pragma once

#include "types.h"

// Both listings give names in name order: case is ignored, and a name is read as its wide
// text, so "1.风景" comes before "2.people" whatever order the disk keeps them in.

// Appends the full path of every sub-folder (hidden ones too, "." and ".." never), in name
// order. A folder that cannot be read leaves the list as it was.
void listSubfolders(const PathText& folder, TextList& list);

// Replaces the list with the full paths of the regular files (and links to them) lying
// directly in the folder whose names match one of the "|"-separated patterns: those of the
// first pattern in name order, then those of the second, and so on. Devices,
// FIFOs and sockets are left out: reading one could block for ever.
void findFiles(const PathText& folder, const std::string& patterns, TextList& list);

// The full paths of the regular files directly in the folder, unsorted, without letting the
// window run in between (for use in the middle of a file operation).
TextList regularFilesIn(const PathText& folder);

// Lets the window handle what is waiting, so that a long scan does not freeze it.
void pumpMessages();
