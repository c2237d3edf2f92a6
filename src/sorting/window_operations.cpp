/*
 * Forwards each display call to the one WindowOperations given to setWindowOperations, which must
 * come before any call because window() only asserts it is set; showStatusText first converts Qt's
 * text to wide text.
 */
#include "window_operations.h"

#include "files/wide_text.h"

#include <cassert>

namespace {

WindowOperations* installedWindow = nullptr;

WindowOperations& window() {
    assert(installedWindow != nullptr);
    return *installedWindow;
}

} // namespace

void setWindowOperations(WindowOperations* window) {
    installedWindow = window;
}

void showPicture(const ByteBuffer& bytes) {
    window().showPicture(bytes);
}
void showProgress(const std::string& text) {
    window().showProgress(text);
}
void clearMarker() {
    window().clearMarker();
}
void showStatus(const WideText& text) {
    window().showStatus(text);
}

void showStatusText(const QString& text) {
    showStatus(wideTextOfQString(text));
}
