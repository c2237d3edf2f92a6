#pragma once

class QAbstractButton;
class QAction;
class QLabel;
class QMessageBox;
class QString;
class QWidget;

// Texts are shown exactly as written. A folder or file name may hold '&' or what looks like
// markup: neither may hide a character, underline a letter, give a control a key of its own
// (the sorting keys are the only keys that act) or change how the text is drawn.
void setPlainText(QAbstractButton& button, const QString& text);
void setPlainText(QAction& action, const QString& text);
void setPlainText(QLabel& label, const QString& text);
void setPlainText(QMessageBox& box, const QString& text);
void setPlainToolTip(QWidget& widget, const QString& text);
