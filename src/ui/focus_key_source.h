#pragma once

#include "keyboard_hook.h"
#include "virtual_keys.h"

#include <QObject>
#include <memory>

class QWidget;

// The keys of the program's own window, for desktops where no program may hear every key
// (Wayland, the VNC platform, an X server without XInput 2).
class FocusKeySource : public QObject, public KeySource {
  public:
    explicit FocusKeySource(QWidget& window);

    bool start(Sink sink) override;
    bool global() const override { return false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& window_;
    KeyTransitions transitions_;
    Sink sink_;
};

// Whether the keys of every window can be heard on this platform. Not on Wayland: Qt's own
// platform there has no way to, and under XWayland the X server reports keys only while one
// of its windows has the focus, which would make the keys look global when they are not.
bool desktopKeysAudible(const QString& platformName, const QString& sessionType,
                        const QString& waylandDisplay);

// The whole desktop where it can be heard, else the window with the focus.
class DesktopKeySource : public KeySource {
  public:
    explicit DesktopKeySource(QWidget& window);
    ~DesktopKeySource() override;

    bool start(Sink sink) override;
    bool global() const override { return global_; }

  private:
    std::unique_ptr<KeySource> desktop_;
    FocusKeySource window_;
    bool global_ = false;
};
