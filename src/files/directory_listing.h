#pragma once

#include "types.h"

// Appends the full path of every sub-folder (hidden ones too, "." and ".." never), in the
// order the file system lists them. A folder that cannot be read leaves the list as it was.
void listSubfolders(const PathText& folder, TextList& list);

// Replaces the list with the full paths of the regular files (and links to them) lying
// directly in the folder whose names match one of the "|"-separated patterns. Devices,
// FIFOs and sockets are left out: reading one could block for ever.
void findFiles(const PathText& folder, const std::string& patterns, TextList& list);

// The full paths of the regular files directly in the folder, without letting the window
// run in between (for use in the middle of a file operation).
TextList regularFilesIn(const PathText& folder);

// Lets the window handle what is waiting, so that a long scan does not freeze it.
void pumpMessages();
