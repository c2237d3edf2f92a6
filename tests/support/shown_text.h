#pragma once

#include <QString>

class QObject;

// What a person reads on a control, as assistive technology reports it: the text after Qt's
// markup detection and mnemonic handling. A child's text when child is given (a menu's item).
QString shownText(QObject* control, int child = -1);
// The key that a control's label makes act on it (e.g. "Alt+J"); empty when there is none.
QString labelKey(QObject* control, int child = -1);
