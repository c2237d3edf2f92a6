/*
 * Names a picture's copy in a folder: counter 0 keeps its own file name, any other counter puts
 * "(counter)" before the extension, and firstFreeTarget raises the counter until no file stands at
 * the name.
 */
#include "target_names.h"

#include "files/path_names.h"
#include "files/wide_text.h"

PathText candidateTarget(const PathText& folder, const PathText& picture, int counter) {
    if (counter == 0) {
        return joinPath(folder, fileNameOf(picture, true));
    }
    return joinPath(folder, fileNameOf(picture, false) + "(" + std::to_string(counter) + ")" +
                                extensionOf(picture));
}

PathText firstFreeTarget(const PathText& folder, const PathText& picture, int& counter) {
    PathText target = candidateTarget(folder, picture, counter);
    while (fileExists(target)) {
        ++counter;
        target = candidateTarget(folder, picture, counter);
    }
    return target;
}
