#include "desktop_identity.h"

#include <QApplication>

QIcon picsortIcon() {
    const QString name = QStringLiteral(PICSORT_APP_ID);
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/") + name + ".svg"));
}

void presentAsDesktopApplication() {
    // Qt names the window class after the application, whatever the program file is called.
    QCoreApplication::setApplicationName(QStringLiteral("picsort"));
    QGuiApplication::setDesktopFileName(QStringLiteral(PICSORT_APP_ID));
    QApplication::setWindowIcon(picsortIcon());
}
