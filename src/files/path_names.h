#pragma once

#include "types.h"

inline constexpr char pathSeparator = '/';

// The folder with one separator at its end, never two.
PathText folderPrefixOf(const PathText& folder);
PathText joinPath(const PathText& folder, const PathText& name);

PathText fileNameOf(const PathText& path, bool withExtension);
PathText extensionOf(const PathText& path);
PathText folderTitleOf(const PathText& path);
