/*
 * Keeps the installed UserDialogs; userDialogs() asserts that setUserDialogs ran first.
 */
#include "user_dialogs.h"

#include <cassert>

namespace {
UserDialogs* installedDialogs = nullptr;
}

void setUserDialogs(UserDialogs* dialogs) {
    installedDialogs = dialogs;
}

UserDialogs& userDialogs() {
    assert(installedDialogs != nullptr);
    return *installedDialogs;
}
