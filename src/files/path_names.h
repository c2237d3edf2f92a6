#pragma once

#include "types.h"

inline constexpr char pathSeparator = '/';

// The folder with one separator at its end, never two.
PathText folderPrefixOf(const PathText& folder);
PathText joinPath(const PathText& folder, const PathText& name);
// The folder a path lies in: "." for a bare name, "/" for a name at the root.
PathText folderOf(const PathText& path);

PathText fileNameOf(const PathText& path, bool withExtension);
PathText extensionOf(const PathText& path);
PathText folderTitleOf(const PathText& path);
