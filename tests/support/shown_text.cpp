/*
 * Reads a control's text through Qt's accessibility layer: the control's own interface, or that of
 * one of its children, is asked either for its name or for its accelerator.
 */
#include "shown_text.h"

#include <QAccessible>
#include <QAccessibleInterface>

namespace {

QString accessibleText(QObject* control, int child, QAccessible::Text kind) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(control);
    if (interface != nullptr && child >= 0) {
        interface = interface->child(child);
    }
    // A missing interface gives a placeholder text instead of an empty string, so a check against
    // an expected label fails and shows why.
    return interface == nullptr ? QStringLiteral("(no accessible interface)")
                                : interface->text(kind);
}

} // namespace

QString shownText(QObject* control, int child) {
    return accessibleText(control, child, QAccessible::Name);
}

QString labelKey(QObject* control, int child) {
    return accessibleText(control, child, QAccessible::Accelerator);
}
