#pragma once

#include "types.h"

#include <QString>

// The questions and messages a person must see; the window provides them, tests fake them.
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // The chosen folder's path, or the empty text when the user cancels.
    virtual PathText chooseFolder(const std::string& title) = 0;
    // A message box with the title "信息：" and one OK button; returns once it is closed.
    virtual void showMessage(const QString& text) = 0;
};

void setUserDialogs(UserDialogs* dialogs);
UserDialogs& userDialogs();
