#include "fakes.h"

#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"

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
