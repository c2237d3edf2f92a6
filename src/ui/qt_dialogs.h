#pragma once

#include "files/user_dialogs.h"

// Qt's own dialogs, the same on every desktop.
class QtDialogs : public UserDialogs {
  public:
    PathText chooseFolder(const std::string& title) override;
    void showMessage(const QString& text) override;
};
