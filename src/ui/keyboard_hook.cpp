#include "keyboard_hook.h"

#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/trace.h"
#include "sorting/window_operations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>
#include <deque>
#include <set>

namespace {

constexpr std::int32_t pressed = 1;
constexpr std::int32_t released = 2;
constexpr std::int32_t enterKey = 13;
constexpr std::int32_t keypad1 = 97;
constexpr std::int32_t keypad9 = 105;

// The times of the key presses that a dialog of ours received. A desktop-wide source reads a
// connection of its own, so it may hear the Enter that closed a message box only after the box
// has gone; the time the desktop gave that press tells it apart from a press meant for us.
class DialogPresses : public QObject {
  public:
    DialogPresses() : QObject(qApp) { qApp->installEventFilter(this); }

    bool took(std::uint32_t time) const {
        return time != 0 && std::find(times_.begin(), times_.end(), time) != times_.end();
    }

  protected:
    // Qt hands one press to the window and then to each widget it passes through, and a held
    // key repeats, which the desktop never reports: each press is kept once, so that a key
    // held in a dialog does not push its own press out.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || QApplication::activeModalWidget() == nullptr) {
            return false;
        }
        const auto* press = static_cast<const QKeyEvent*>(event);
        const auto time = static_cast<std::uint32_t>(press->timestamp());
        if (press->isAutoRepeat() || (!times_.empty() && times_.back() == time)) {
            return false;
        }
        if (times_.size() == kept) {
            times_.pop_front();
        }
        times_.push_back(time);
        return false;
    }

  private:
    static constexpr std::size_t kept = 64;
    std::deque<std::uint32_t> times_;
};

struct HookState {
    bool installed = false;
    KeyHandler keyHandler = nullptr;
    std::int32_t heldModifier = 0;
    KeySource* source = nullptr;
    bool acting = false;
    std::set<std::uint32_t> pressedInDialog;
    QPointer<DialogPresses> dialogPresses; // the application's child: it may end first
};

HookState& hook() {
    static HookState state;
    return state;
}

// The value a press of a modifier key stores, or 0 for any other key.
std::int32_t modifierValueOf(std::uint32_t keyCode) {
    switch (keyCode) {
    case 160:
    case 161:
        return 16;
    case 162:
    case 163:
        return 17;
    case 164:
    case 165:
        return 18;
    case 91:
    case 92:
        return 91;
    default:
        return 0;
    }
}

// A key pressed while a dialog was up (Enter closing the filing failure's message box)
// belongs to the dialog: its release must not delete the next picture.
bool belongsToDialog(const KeyEvent& event, std::int32_t transition) {
    HookState& state = hook();
    const bool takenByDialog =
        state.dialogPresses != nullptr && state.dialogPresses->took(event.time);
    if (transition == pressed && (QApplication::activeModalWidget() != nullptr || takenByDialog)) {
        state.pressedInDialog.insert(event.vkCode);
    }
    return transition == released && state.pressedInDialog.erase(event.vkCode) != 0;
}

} // namespace

void setKeySource(KeySource* source) {
    hook().source = source;
}

void resetKeyboardHook() {
    delete hook().dialogPresses;
    KeySource* source = hook().source;
    hook() = HookState{};
    hook().source = source;
}

void installKeyboardHook(KeyHandler handler) {
    if (hook().installed) {
        return;
    }
    hook().installed = true;
    hook().keyHandler = handler;
    hook().dialogPresses = new DialogPresses;
    KeySource* source = hook().source;
    if (source == nullptr ||
        !source->start([](const KeyEvent& event) { keyboardHookProc(HC_ACTION, event); })) {
        return;
    }
    if (!source->global()) {
        showStatusText(QStringLiteral("快捷键只在本窗口有焦点时有效"));
    }
}

void keyboardHookProc(int hookCode, const KeyEvent& event) {
    if (hookCode != HC_ACTION || hook().keyHandler == nullptr) {
        return;
    }
    std::int32_t transition = 0;
    if (event.flags < 35) {
        if (const std::int32_t value = modifierValueOf(event.vkCode)) {
            hook().heldModifier = value;
        }
        transition = pressed;
    } else if (event.flags > 127) {
        if (modifierValueOf(event.vkCode) != 0) {
            hook().heldModifier = 0;
        }
        transition = released;
    } else {
        return;
    }
    if (belongsToDialog(event, transition)) {
        return;
    }
    hook().keyHandler(hook().heldModifier, static_cast<std::int32_t>(event.vkCode), transition);
}

void dispatchHotkey(std::int32_t modifier, std::int32_t keyCode, std::int32_t transition) {
    // A key that arrives while an action still waits (its message box is open), or while a
    // filing's outcome is told, is dropped: acting on it inside the first would step the queue
    // twice for one picture.
    if (transition != released || modifier != 0 || hook().acting || filingResultsBeingTold() ||
        programEnded()) {
        return;
    }
    const bool deletes = keyCode == enterKey;
    const bool files = keyCode >= keypad1 && keyCode <= keypad9;
    if (!deletes && !files) {
        return;
    }
    traceLine("key code=" + std::to_string(keyCode));
    hook().acting = true;
    if (deletes) {
        deletePicture();
    } else {
        filePicture(keyCode - keypad1);
    }
    hook().acting = false;
    if (!programEnded()) {
        startReadAhead();
    }
}
