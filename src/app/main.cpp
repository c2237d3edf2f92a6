#include "app/start_routine.h"
#include "ui/desktop_identity.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The window's class, by which desktops and tests know it, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("picsort"));
    QApplication application(argc, argv);
    presentAsDesktopApplication();
    return runPicsort();
}
