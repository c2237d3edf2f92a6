#include "display_sync.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* displayConnection() {
    // Other platforms may answer for X11 too (offscreen does) without an X connection of the
    // window's own.
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

void waitForDisplayServer() {
    xcb_connection_t* connection = displayConnection();
    if (connection == nullptr) {
        return;
    }
    // Any request with a reply will do: the server answers only after all that came before.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
