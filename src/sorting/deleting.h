#pragma once

#include "files/file_identity.h"
#include "files/types.h"

// Sends the picture on show to the trash, keeping its content for undo, and shows the next.
void deletePicture();
// Undoes the last filing or deletion; never replaces or empties a file.
void undoLastAction();
// Sends exactly this path to the trash, provided it still leads to that file.
bool recycleFile(const PathText& path, int options, const FileIdentity& file);
