#pragma once

#include "files/types.h"

// The name a picture takes in a folder: its own file name, or on a clash its name with
// "(counter)" before the extension.
PathText candidateTarget(const PathText& folder, const PathText& picture, int counter);

// The first candidate from counter on at which no file stands; counter ends at its number.
PathText firstFreeTarget(const PathText& folder, const PathText& picture, int& counter);
