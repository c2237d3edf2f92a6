#pragma once

#include "files/types.h"

// Sends the picture on show to the trash, keeping its content for undo, and shows the next.
void deletePicture();
// Undoes the last filing or deletion; never replaces or empties a file.
void undoLastAction();
bool recycleFile(const PathText& path, int options);
