#pragma once

#include "files/user_dialogs.h"

// Qt's own texts (the chooser's and the message box's buttons and labels) in Chinese, like the
// window's, whatever the locale. Call once the application exists; false when Qt's Chinese
// translations are not installed, and the texts then stay in English.
bool installChineseQtTexts();

// Qt's own dialogs, the same on every desktop.
class QtDialogs : public UserDialogs {
  public:
    PathText chooseFolder(const std::string& title) override;
    void showMessage(const QString& text) override;
};
