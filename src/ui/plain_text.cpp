#include "plain_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMessageBox>

namespace {

// Buttons and menu items always read '&' as the mark of a mnemonic; "&&" is a plain '&'.
QString withoutMnemonic(const QString& text) {
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

void setPlainText(QAbstractButton& button, const QString& text) {
    button.setText(withoutMnemonic(text));
}

void setPlainText(QAction& action, const QString& text) {
    action.setText(withoutMnemonic(text));
}

void setPlainText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

void setPlainText(QMessageBox& box, const QString& text) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    // A tool tip has no plain mode: it is given as markup that shows the text as it is.
    widget.setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}
