#pragma once

#include "types.h"

#include <QString>

// A text that is valid UTF-8 is read as UTF-8 (the file system's convention); any other text
// is read as code page 936 (GBK), as names from archives made on Chinese Windows are. A byte
// that neither reading accepts becomes the lone surrogate U+DC00 + byte: a visible substitute
// that still tells which byte stood there, so the file can be found again from its wide text.
WideText wideTextOfPath(const PathText& text);
WideText wideTextOfLabel(const std::string& text);

// The byte texts whose wide text this is, the UTF-8 one first: both a UTF-8 name and its
// code page 936 spelling read as the same characters, and only the disk tells which is meant.
TextList pathsOfWideText(const WideText& wide);

QString qStringOfWideText(const WideText& wide);
// A file's name as a person reads it in a message.
QString displayNameOf(const PathText& path);
WideText wideTextOfQString(const QString& text);

// True when an entry other than a folder stands at the path's own bytes. A link is such an
// entry whatever it leads to, so a dangling one still takes its name.
bool fileExists(const PathText& path);
