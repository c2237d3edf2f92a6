#pragma once

#include "keyboard_hook.h"
#include "virtual_keys.h"

#include <QObject>
#include <memory>
#include <set>

class QSocketNotifier;

// Hears every key of the X desktop without grabbing any: XInput 2 raw key events on the root
// window, on a connection of its own, with NumLock followed from Xkb state changes on the same
// connection so that it is known in the order the keys came.
class X11KeySource : public QObject, public KeySource {
  public:
    X11KeySource();
    ~X11KeySource() override;
    X11KeySource(const X11KeySource&) = delete;
    X11KeySource& operator=(const X11KeySource&) = delete;

    bool start(Sink sink) override;
    bool global() const override { return true; }

  private:
    bool selectEvents();
    void findInjectingDevices();
    void drain();
    void handleKey(unsigned keycode, int sourceDevice, bool press, unsigned long time);

    struct _XDisplay* display_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    int inputOpcode_ = 0;
    int xkbEventBase_ = 0;
    unsigned numLockMask_ = 0;
    bool numLockOn_ = false;
    std::set<int> injectingDevices_;
    KeyTransitions transitions_;
    std::unique_ptr<QSocketNotifier> notifier_;
    Sink sink_;
};
