/*
 * Splits and joins slash-separated paths by plain string search on the last separator, with no
 * file system calls. Extensions are looked for only within the last component.
 */
#include "path_names.h"

namespace {

constexpr std::size_t maxTitleBytes = 255;

// Index just past the last separator, or 0 for a bare name: "a/b.jpg" gives 2.
std::size_t lastComponentStart(const PathText& path) {
    const auto separator = path.rfind(pathSeparator);
    return separator == PathText::npos ? 0 : separator + 1;
}

} // namespace

PathText folderPrefixOf(const PathText& folder) {
    if (!folder.empty() && folder.back() == pathSeparator) {
        return folder;
    }
    return folder + pathSeparator;
}

PathText joinPath(const PathText& folder, const PathText& name) {
    return folderPrefixOf(folder) + name;
}

PathText folderOf(const PathText& path) {
    const auto separator = path.rfind(pathSeparator);
    if (separator == PathText::npos) {
        return ".";
    }
    // A separator only at index 0, as in "/x", leaves the root itself rather than empty text.
    return separator == 0 ? PathText(1, pathSeparator) : path.substr(0, separator);
}

PathText extensionOf(const PathText& path) {
    const auto start = lastComponentStart(path);
    const auto dot = path.rfind('.');
    // A dot in a folder, as in "a.d/b", gives no extension; a name starting with its only dot, as
    // ".x", is all extension, so fileNameOf without it returns empty text.
    if (dot == PathText::npos || dot < start) {
        return {};
    }
    return path.substr(dot);
}

PathText fileNameOf(const PathText& path, bool withExtension) {
    PathText name = path.substr(lastComponentStart(path));
    if (withExtension) {
        return name;
    }
    return name.substr(0, name.size() - extensionOf(name).size());
}

PathText folderTitleOf(const PathText& path) {
    // Names are shown whole here, extension included, so the title is the last component. A
    // title longer than a name may be is no title.
    PathText title = fileNameOf(path, true);
    if (title.size() > maxTitleBytes) {
        return {};
    }
    return title;
}
