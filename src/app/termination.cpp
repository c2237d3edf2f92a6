/*
 * Routes SIGTERM and SIGINT to endProgram on the main thread. The handler writes one byte into a
 * socket pair, and a QSocketNotifier on the other end wakes the event loop, reads the byte and
 * ends the program.
 */
#include "termination.h"

#include "sorting/program_lifecycle.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};

void onTerminationSignal(int /*signal*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFds[0], &byte, 1);
}

} // namespace

TerminationWatch::TerminationWatch() {
    // If the pair cannot be made, no handler is installed and both signals keep their default
    // action.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(wakeFds[1], &byte, 1);
        endProgram();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TerminationWatch::~TerminationWatch() {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete notifier_;
    close(wakeFds[0]);
    close(wakeFds[1]);
}
