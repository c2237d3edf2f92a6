#include "directory_listing.h"

#include "path_names.h"

#include <QCoreApplication>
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
    enumerate(prefix, EntryFilter::folders, [&](const char* name) {
        const std::string_view entry(name);
        if (entry != "." && entry != "..") {
            list.push_back(prefix + name);
        }
    });
}

void findFiles(const PathText& folder, const std::string& patterns, TextList& list) {
    list.clear();
    const PathText prefix = folderPrefixOf(folder);
    for (const std::string& pattern : splitPatterns(patterns)) {
        enumerate(prefix, EntryFilter::files, [&](const char* name) {
            if (matchesPattern(pattern, name)) {
                list.push_back(prefix + name);
                pumpMessages();
            }
        });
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
