#include "app/start_routine.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return runPicsort();
}
