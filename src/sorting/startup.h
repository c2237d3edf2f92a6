#pragma once

#include "files/types.h"

#include <array>
#include <string_view>

inline constexpr std::array<std::string_view, 8> pictureExtensions = {
    ".jpg", ".JPEG", ".JPG", ".jpeg", ".BMP", ".bmp", ".png", ".PNG"};

bool hasPictureExtension(const PathText& path);

// Asks for the picture directory, queues its pictures and shows the first; ends the program
// when the user cancels or the directory holds no picture.
void choosePictureDirectory();
