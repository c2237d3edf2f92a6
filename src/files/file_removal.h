#pragma once

#include "file_identity.h"
#include "types.h"

// Removing a file, its folder flushed after so that the removal survives a power cut; the
// cause is noted where it fails.
bool deleteFile(const PathText& path);
// Deletes the path only while it still leads to that file, unchanged.
bool deleteFileIf(const PathText& path, const FileIdentity& file);
