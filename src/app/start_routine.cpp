#include "start_routine.h"

#include "termination.h"

#include "files/linux_file_shell.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "ui/decode_ahead.h"
#include "ui/focus_key_source.h"
#include "ui/folder_toolbar.h"
#include "ui/keyboard_hook.h"
#include "ui/main_window.h"
#include "ui/qt_dialogs.h"

#include <QApplication>
#include <cstdio>
#include <malloc.h>

namespace {

void onMainWindowCreated(MainWindow& window) {
    fillFolderToolbar(*window.toolbar());
    choosePictureDirectory();
    if (!programEnded()) {
        installKeyboardHook(dispatchHotkey);
        // The second picture is decoded while the person looks at the first.
        startReadAhead();
    }
}

} // namespace

int runPicsort() {
    // Pictures pass through in buffers of many megabytes, on threads that come and go; kept in
    // the heap after use they would add up, so every buffer from 1 MiB on goes straight back.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (!installChineseQtTexts()) {
        std::fputs("picsort: Qt's Chinese texts (qt6-translations-l10n) are missing; the "
                   "dialogs' own buttons stay in English.\n",
                   stderr);
    }
    beginProgramLifecycle();
    initSortState();
    // What is filed in the background is finished, and told, before the state goes.
    registerExitRelease(finishFilings);
    registerExitRelease(releaseSortState);

    TerminationWatch termination;
    LinuxFileShell fileShell;
    QtDialogs dialogs;
    MainWindow window;
    DesktopKeySource keySource(window);
    resetKeyboardHook();
    setKeySource(&keySource);
    setFileShell(&fileShell);
    setUserDialogs(&dialogs);
    setWindowOperations(&window);
    setReadAheadListener(decodeAhead);

    QApplication::setQuitOnLastWindowClosed(false);
    window.show();
    onMainWindowCreated(window);
    // The chooser and the scan run nested event loops; the end may have come inside them.
    if (!programEnded()) {
        QApplication::exec();
    }
    endProgram();
    return 0;
}
