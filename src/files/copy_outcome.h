#pragma once

// How a copy, a move or a new file under a name that must stay free came out. nameRefused: the
// target's file system does not allow that name (FAT's `: * ? " < > | \`).
enum class CopyOutcome { copied, nameTaken, nameRefused, failed };
