#include "startup.h"

#include "files/directory_listing.h"
#include "files/path_names.h"
#include "files/user_dialogs.h"
#include "program_lifecycle.h"
#include "sort_state.h"
#include "trace.h"

#include <algorithm>

namespace {

void endWithMessage(const QString& text) {
    userDialogs().showMessage(text);
    endProgram();
}

} // namespace

bool hasPictureExtension(const PathText& path) {
    const PathText extension = extensionOf(path);
    return std::find(pictureExtensions.begin(), pictureExtensions.end(), extension) !=
           pictureExtensions.end();
}

void choosePictureDirectory() {
    TextList found;
    sortState.pictureDirectory = userDialogs().chooseFolder("被筛选的图片目录");
    if (sortState.pictureDirectory.empty()) {
        endWithMessage(QStringLiteral("请选择目录"));
        return;
    }
    const double scanStart = traceClockMs();
    findFiles(sortState.pictureDirectory, "*.*", found);
    traceLine("scan files=" + std::to_string(found.size()) +
              " ms=" + std::to_string(traceClockMs() - scanStart));
    if (programEnded()) {
        return;
    }
    std::copy_if(found.begin(), found.end(), std::back_inserter(sortState.imageList),
                 hasPictureExtension);
    if (sortState.imageList.empty()) {
        endWithMessage(QStringLiteral("所选目录中没有可以筛选的图片（.jpg、.png、.bmp）。"));
        return;
    }
    readAhead();
    showNextPicture();
}
