#pragma once

#include "types.h"

#include <QString>

// A text that is valid UTF-8 is read as UTF-8 (the file system's convention); any other text
// is read as code page 936 (GBK), as names from archives made on Chinese Windows are. A byte
// that neither reading accepts becomes the lone surrogate U+DC00 + byte: a visible substitute
// that still tells which byte stood there, so the file can be found again from its wide text.
WideText wideTextOfPath(const PathText& text);
WideText wideTextOfLabel(const std::string& text);

// The bytes whose wide text this is, or the empty text when no bytes give it.
PathText pathOfWideText(const WideText& wide);

QString qStringOfWideText(const WideText& wide);
WideText wideTextOfQString(const QString& text);

// True when something other than a folder stands at the path, asked of the path's own bytes
// exactly as the whole-file services resolve it.
bool fileExists(const PathText& path);
