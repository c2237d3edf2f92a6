#include "app/start_routine.h"
#include "ui/desktop_identity.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    presentAsDesktopApplication();
    return runPicsort();
}
