#include "directory_listing.h"

#include "path_names.h"
#include "wide_text.h"

#include <QCoreApplication>
#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>

namespace {

enum class EntryFilter { folders, files };

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, DirectoryCloser>;

bool passesFilter(DIR* directory, const dirent& entry, EntryFilter filter) {
    unsigned char type = entry.d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat target {};
        if (fstatat(dirfd(directory), entry.d_name, &target, 0) != 0) {
            return false;
        }
        type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    return filter == EntryFilter::folders ? type == DT_DIR : type == DT_REG;
}

bool matchesPattern(const std::string& pattern, const char* name) {
    // "*.*" names every entry, also those without a dot.
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    return fnmatch(pattern.c_str(), name, 0) == 0;
}

template <typename OnEntry>
void enumerate(const PathText& folder, EntryFilter filter, OnEntry onEntry) {
    const DirectoryHandle directory(opendir(folder.empty() ? "" : folder.c_str()));
    if (!directory) {
        return;
    }
    while (const dirent* entry = readdir(directory.get())) {
        if (passesFilter(directory.get(), *entry, filter)) {
            onEntry(entry->d_name);
        }
    }
}

// A folder is listed in name order with case ignored: each name read as its wide text,
// upper-cased one UTF-16 unit at a time (never one letter into several) and compared unit by
// unit, so that a person finds a name where the alphabet puts it, whatever its case or
// encoding. Names that differ only in case tie there; their bytes decide, so the order never
// depends on how the disk happens to keep names.
struct NamedEntry {
    std::u16string key;
    std::string name;
};

NamedEntry namedEntry(const std::string& name) {
    NamedEntry entry{{}, name};
    entry.key.reserve(name.size());
    // Most names are ASCII, whose wide text is its bytes: a folder of 100,000 of them is keyed
    // without converting each name.
    const auto isAscii = [](char byte) { return static_cast<unsigned char>(byte) < 0x80; };
    if (std::all_of(name.begin(), name.end(), isAscii)) {
        for (const char byte : name) {
            const bool lower = byte >= 'a' && byte <= 'z';
            entry.key.push_back(static_cast<char16_t>(lower ? byte - ('a' - 'A') : byte));
        }
        return entry;
    }
    for (const QChar unit : qStringOfWideText(wideTextOfPath(name))) {
        entry.key.push_back(unit.toUpper().unicode());
    }
    return entry;
}

void appendInNameOrder(std::vector<NamedEntry>& entries, const PathText& prefix, TextList& list) {
    std::sort(entries.begin(), entries.end(), [](const NamedEntry& a, const NamedEntry& b) {
        const int keys = a.key.compare(b.key);
        return keys != 0 ? keys < 0 : a.name < b.name;
    });
    for (const NamedEntry& entry : entries) {
        list.push_back(prefix + entry.name);
    }
}

std::vector<std::string> splitPatterns(const std::string& patterns) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto bar = patterns.find('|', start);
        pieces.push_back(patterns.substr(start, bar - start));
        if (bar == std::string::npos) {
            return pieces;
        }
        start = bar + 1;
    }
}

} // namespace

void listSubfolders(const PathText& folder, TextList& list) {
    const PathText prefix = folderPrefixOf(folder);
    std::vector<NamedEntry> entries;
    enumerate(prefix, EntryFilter::folders, [&](const char* name) {
        const std::string_view entry(name);
        if (entry != "." && entry != "..") {
            entries.push_back(namedEntry(name));
        }
    });
    appendInNameOrder(entries, prefix, list);
}

void findFiles(const PathText& folder, const std::string& patterns, TextList& list) {
    list.clear();
    const PathText prefix = folderPrefixOf(folder);
    for (const std::string& pattern : splitPatterns(patterns)) {
        std::vector<NamedEntry> entries;
        enumerate(prefix, EntryFilter::files, [&](const char* name) {
            if (matchesPattern(pattern, name)) {
                entries.push_back(namedEntry(name));
                pumpMessages();
            }
        });
        appendInNameOrder(entries, prefix, list);
    }
}

TextList regularFilesIn(const PathText& folder) {
    TextList files;
    const PathText prefix = folderPrefixOf(folder);
    enumerate(prefix, EntryFilter::files,
              [&](const char* name) { files.push_back(prefix + name); });
    return files;
}

void pumpMessages() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents();
    }
}
