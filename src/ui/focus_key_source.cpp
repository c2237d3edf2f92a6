#include "focus_key_source.h"

#include "x11_key_source.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

FocusKeySource::FocusKeySource(QWidget& window) : window_(window) {}

bool FocusKeySource::start(Sink sink) {
    sink_ = std::move(sink);
    qApp->installEventFilter(this);
    return true;
}

bool FocusKeySource::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::KeyRelease) ||
        watched != static_cast<QObject*>(window_.windowHandle())) {
        return false;
    }
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    if (keyEvent->isAutoRepeat()) {
        return false;
    }
    // Qt on Wayland reports a keypad digit as a plain digit without the keypad flag; the keysym
    // it hands along, already at the level NumLock chose, still tells the keypad from the top
    // row. X11 hands one along too; Qt's own platforms (offscreen, VNC) have only the flag.
    const std::uint32_t keysym = keyEvent->nativeVirtualKey();
    const VirtualKey key =
        keysym != 0 ? virtualKeyOfKeysyms(keysym, keysym, true)
                    : virtualKeyOfQtKey(keyEvent->key(),
                                        keyEvent->modifiers().testFlag(Qt::KeypadModifier));
    const std::int32_t altDown =
        keyEvent->modifiers().testFlag(Qt::AltModifier) ? LLKHF_ALTDOWN : 0;
    const std::optional<KeyEvent> hookEvent =
        transitions_.eventFor(keyEvent->key(), key, press, altDown);
    // A modifier held down before the window had the focus (or set by a virtual keyboard's
    // state alone) never came as a key press the hook could count, yet Qt reports it with the
    // key: the key's release is then no release without a modifier, and nothing acts on it.
    const bool unheardModifier =
        !press && !isModifierKey(key.code) &&
        (keyEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                  Qt::MetaModifier)) != Qt::NoModifier;
    if (hookEvent && !unheardModifier) {
        sink_(*hookEvent);
    }
    return false;
}

bool desktopKeysAudible(const QString& platformName, const QString& sessionType,
                        const QString& waylandDisplay) {
    return platformName == QStringLiteral("xcb") && sessionType != QStringLiteral("wayland") &&
           waylandDisplay.isEmpty();
}

DesktopKeySource::DesktopKeySource(QWidget& window) : window_(window) {}

DesktopKeySource::~DesktopKeySource() = default;

bool DesktopKeySource::start(Sink sink) {
    if (desktopKeysAudible(QGuiApplication::platformName(),
                           qEnvironmentVariable("XDG_SESSION_TYPE"),
                           qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        desktop_ = std::make_unique<X11KeySource>();
        global_ = desktop_->start(sink);
        if (global_) {
            return true;
        }
        desktop_.reset();
    }
    return window_.start(std::move(sink));
}
