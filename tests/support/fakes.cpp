#include "fakes.h"

#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"

WorkflowFixture::WorkflowFixture() {
    beginProgramLifecycle();
    initSortState();
    registerExitRelease(releaseSortState);
    setWindowOperations(&window);
    setUserDialogs(&dialogs);
    setFileShell(&shell);
}

WorkflowFixture::~WorkflowFixture() {
    waitForReadAheads(); // none may store its bytes into the next test's state
    setWindowOperations(nullptr);
    setUserDialogs(nullptr);
    setFileShell(nullptr);
}
