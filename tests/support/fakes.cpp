/*
 * Sets up the workflow tests. The fixture starts the program lifecycle and sort state, then
 * installs its window, dialogs and shell. On destruction it finishes filings, waits for
 * read-aheads, then uninstalls all three.
 */
#include "fakes.h"

#include "files/wide_text.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"

QString FakeWindow::statusTexts() const {
    QStringList texts;
    for (const WideText& status : statuses) {
        texts << qStringOfWideText(status);
    }
    return texts.join('\n');
}

WorkflowFixture::WorkflowFixture() {
    beginProgramLifecycle();
    initSortState();
    registerExitRelease(finishFilings);
    registerExitRelease(releaseSortState);
    setWindowOperations(&window);
    setUserDialogs(&dialogs);
    setFileShell(&shell);
}

WorkflowFixture::~WorkflowFixture() {
    finishFilings();
    waitForReadAheads(); // none may store its bytes into the next test's state
    setWindowOperations(nullptr);
    setUserDialogs(nullptr);
    setFileShell(nullptr);
}
