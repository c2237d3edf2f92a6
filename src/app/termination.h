#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a closed session, Ctrl+C in a terminal) take the orderly end, as
// closing the window does: the handler only writes a byte, the event loop does the rest.
class TerminationWatch : public QObject {
  public:
    TerminationWatch();
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

  private:
    QSocketNotifier* notifier_ = nullptr;
};
