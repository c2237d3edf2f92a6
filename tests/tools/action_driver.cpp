// Runs sorting actions on real folders without a window, for the crash and fault suites:
//
//   picsort-action-driver PICTURE_DIR SAVE_ROOT [ACTION...]
//
// ACTION is file:N (into the save folder at position N), delete or undo. The driver starts as
// the program does, PICTURE_DIR chosen, clearing what a crash of an earlier run left; the
// pictures are queued and the save folders taken in the listings' name order. With
// PICSORT_DRIVER_STOP=1
// the driver stops itself (SIGSTOP) once it is set up, so that a tracer can attach before the
// first action. Messages the user would see are written to standard error.
#include "files/directory_listing.h"
#include "files/linux_file_shell.h"
#include "files/user_dialogs.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "sorting/window_operations.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Shows nothing, but says what the frame's status text would say.
class SilentWindow : public WindowOperations {
  public:
    void showPicture(const ByteBuffer& /*bytes*/) override {}
    void showProgress(const std::string& /*text*/) override {}
    void clearMarker() override {}
    void showStatus(const WideText& text) override {
        std::fprintf(stderr, "status: %s\n", qStringOfWideText(text).toUtf8().constData());
    }
};

// Chooses the picture directory it was given.
class PrintedMessages : public UserDialogs {
  public:
    explicit PrintedMessages(PathText chosen) : chosen_(std::move(chosen)) {}
    PathText chooseFolder(const std::string& /*title*/) override { return chosen_; }
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
    }

  private:
    PathText chosen_;
};

void runAction(const std::string& action) {
    if (action.rfind("file:", 0) == 0) {
        filePicture(std::atoi(action.c_str() + 5));
    } else if (action == "delete") {
        deletePicture();
    } else if (action == "undo") {
        undoLastAction();
    } else {
        std::fprintf(stderr, "unknown action %s\n", action.c_str());
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: picsort-action-driver PICTURE_DIR SAVE_ROOT [ACTION...]\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    SilentWindow window;
    PrintedMessages messages(argv[1]);
    LinuxFileShell shell;
    setWindowOperations(&window);
    setUserDialogs(&messages);
    setFileShell(&shell);
    beginProgramLifecycle();
    initSortState();
    registerExitRelease(finishFilings);
    registerExitRelease(releaseSortState);
    // strace counts a kill's n-th call in each thread on its own: the filings' calls stay in the
    // one thread that counts them all, in the same order from one run to the next.
    fileOnTheCallingThread();

    listSubfolders(argv[2], sortState.saveFolders);
    choosePictureDirectory();

    const char* stop = std::getenv("PICSORT_DRIVER_STOP");
    if (stop != nullptr && std::strcmp(stop, "1") == 0) {
        std::raise(SIGSTOP);
    }
    for (int i = 3; i < argc && !programEnded(); ++i) {
        runAction(argv[i]);
        finishFilings();
    }
    return 0;
}
