#include "keyboard_hook.h"

#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/trace.h"
#include "sorting/window_operations.h"

#include <QApplication>
#include <set>

namespace {

constexpr std::int32_t pressed = 1;
constexpr std::int32_t released = 2;
constexpr std::int32_t enterKey = 13;
constexpr std::int32_t keypad1 = 97;
constexpr std::int32_t keypad9 = 105;

struct HookState {
    bool installed = false;
    KeyHandler keyHandler = nullptr;
    std::int32_t heldModifier = 0;
    KeySource* source = nullptr;
    bool acting = false;
    std::set<std::int32_t> pressedInDialog;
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

} // namespace

void setKeySource(KeySource* source) {
    hook().source = source;
}

void resetKeyboardHook() {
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
    hook().keyHandler(hook().heldModifier, static_cast<std::int32_t>(event.vkCode), transition);
}

void dispatchHotkey(std::int32_t modifier, std::int32_t keyCode, std::int32_t transition) {
    // A key pressed while a dialog is up (Enter closing the filing failure's message box)
    // belongs to the dialog: its release must not delete the next picture.
    if (transition == pressed && QApplication::activeModalWidget() != nullptr) {
        hook().pressedInDialog.insert(keyCode);
    }
    if (transition == released && hook().pressedInDialog.erase(keyCode) != 0) {
        return;
    }
    // A key that arrives while an action still waits (its message box is open) is dropped:
    // acting on it inside the first would step the queue twice for one picture.
    if (transition != released || modifier != 0 || hook().acting || programEnded()) {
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
