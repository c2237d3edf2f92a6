#pragma once

#include <QByteArray>
#include <string>
#include <vector>

// A path is the file system's own bytes; nothing here assumes an encoding.
using PathText = std::string;
using TextList = std::vector<PathText>;
// The whole content of a file. QByteArray is shared on copy, so a picture handed to the
// display or to another thread is not copied again.
using ByteBuffer = QByteArray;
// UTF-16LE code units followed by one zero code unit that is counted in the size.
using WideText = QByteArray;
