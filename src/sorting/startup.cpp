#include "startup.h"

#include "failure_reports.h"
#include "files/directory_listing.h"
#include "files/file_failure.h"
#include "files/leftover_copies.h"
#include "files/path_names.h"
#include "files/shell_file_operation.h"
#include "files/user_dialogs.h"
#include "files/wide_text.h"
#include "program_lifecycle.h"
#include "sort_state.h"
#include "trace.h"
#include "window_operations.h"

#include <QTimer>

#include <algorithm>

namespace {

// While tracing, how long the window's events waited at most during the scan: a timer that
// should fire every few milliseconds, and how late it came.
class ResponseWatch {
  public:
    ResponseWatch() {
        if (!tracing()) {
            return;
        }
        last_ = traceClockMs();
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = traceClockMs();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start();
    }
    double longestWaitMs() const { return longest_; }

  private:
    static constexpr int intervalMs = 5;
    QTimer timer_;
    double last_ = 0;
    double longest_ = 0;
};

// What picsort or the trash left when picsort last ended without warning: copies half-written
// into the folders it writes to, and trash records of the picture directory's files without
// their file. The picture directory's listing is the scan's, not read again.
void removeLeftoversOfCrash(const TextList& pictureDirectoryFiles) {
    removeLeftoverCopies(pictureDirectoryFiles);
    for (const PathText& folder : sortState.saveFolders) {
        removeLeftoverCopies(regularFilesIn(folder));
    }
    removeOrphanTrashRecords(sortState.pictureDirectory, pictureDirectoryFiles);
}

void endWithMessage(const QString& text) {
    userDialogs().showMessage(text);
    endProgram();
}

// Before the first key: filing can only copy from such a card, and nothing can be deleted.
void tellIfWriteProtected() {
    sortState.pictureDirectoryWriteProtected =
        !programEnded() && onReadOnlyDisk(sortState.pictureDirectory);
    if (sortState.pictureDirectoryWriteProtected) {
        showStatusText(QStringLiteral("图片目录“%1”所在的磁盘有写保护或以只读方式挂载：图片可以存入"
                                      "保存文件夹（复制），但原图不能从这里移走，也不能删除。")
                           .arg(displayNameOf(sortState.pictureDirectory)));
    }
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
    traceLine("directory chosen");
    rememberDisks();
    const double scanStart = traceClockMs();
    ResponseWatch watch;
    findFiles(sortState.pictureDirectory, "*.*", found);
    traceLine("scan files=" + std::to_string(found.size()) +
              " ms=" + std::to_string(traceClockMs() - scanStart) +
              " longest-wait-ms=" + std::to_string(watch.longestWaitMs()));
    if (programEnded()) {
        return;
    }
    std::copy_if(found.begin(), found.end(), std::back_inserter(sortState.imageList),
                 hasPictureExtension);
    removeLeftoversOfCrash(found);
    if (sortState.imageList.empty()) {
        endWithMessage(QStringLiteral("所选目录中没有可以筛选的图片（.jpg、.png、.bmp）。"));
        return;
    }
    readAhead();
    showNextPicture();
    tellIfWriteProtected();
}
