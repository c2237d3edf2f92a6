#pragma once

#include "files/file_identity.h"

#include <cstddef>
#include <optional>

// A card or share taken out and put back while picsort runs comes back under another device
// number, and every file on it with it: none can be known any more by the identity it had when
// it was shown. The file at the path is taken for the one shown only when it is on another
// device than that one and holds the very bytes shown (the proof a filing makes of its copy);
// then its identity now, else an unknown one.
// `found` is the file the path leads to now, as the caller has looked at it.
FileIdentity backAsShown(const PathText& path, const FileIdentity& found, const FileIdentity& shown,
                         const std::optional<std::size_t>& shownDigest);
