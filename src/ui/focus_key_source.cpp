#include "focus_key_source.h"

#include "virtual_keys.h"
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
    const VirtualKey key =
        virtualKeyOfQtKey(keyEvent->key(), keyEvent->modifiers().testFlag(Qt::KeypadModifier));
    if (key.code == 0) {
        return false;
    }
    if (press) {
        if (!keysDown_.insert(keyEvent->key()).second) {
            return false;
        }
    } else if (keysDown_.erase(keyEvent->key()) == 0 && !isModifierKey(key.code)) {
        return false;
    }
    std::int32_t flags = press ? 0 : LLKHF_UP;
    flags |= key.extended ? LLKHF_EXTENDED : 0;
    flags |= keyEvent->modifiers().testFlag(Qt::AltModifier) ? LLKHF_ALTDOWN : 0;
    sink_(KeyEvent{key.code, flags});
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
