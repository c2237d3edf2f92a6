#include "program_lifecycle.h"

#include <QCoreApplication>
#include <vector>

namespace {
std::vector<ExitRelease> exitReleases;
bool ended = false;
} // namespace

void beginProgramLifecycle() {
    exitReleases.clear();
    ended = false;
}

void registerExitRelease(ExitRelease release) {
    exitReleases.push_back(release);
}

void endProgram() {
    if (ended) {
        return;
    }
    ended = true;
    for (ExitRelease release : exitReleases) {
        release();
    }
    exitReleases.clear();
    // Ends every running event loop, nested ones (a message box, the folder chooser) included.
    QCoreApplication::exit(0);
}

bool programEnded() {
    return ended;
}
