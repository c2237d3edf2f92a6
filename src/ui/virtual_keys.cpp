/*
 * Turns the key symbols the desktop reports, or Qt's key values where those symbols are missing,
 * into the code and extended mark the hotkeys use, and turns each press or release into an event
 * for the hook. KeyTransitions records the keys held down, so repeated presses and stray releases
 * are dropped before an event is built. Code 0 means a key the hotkeys ignore, and eventFor passes
 * no event for it.
 */
#include "virtual_keys.h"

#include <Qt>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <utility>

namespace {

struct KeysymCode {
    unsigned long keysym;
    std::uint32_t code;
    bool extended;
};

// The loop takes the first entry that matches. Keypad and main cursor keys share a code and differ
// only in the extended mark: XK_KP_Up and XK_Up both give 38, but only XK_Up is extended.
constexpr std::array keysymCodes{
    KeysymCode{XK_Return, 13, false},    KeysymCode{XK_KP_Enter, 13, true},
    KeysymCode{XK_BackSpace, 8, false},  KeysymCode{XK_Tab, 9, false},
    KeysymCode{XK_Escape, 27, false},    KeysymCode{XK_space, 32, false},
    KeysymCode{XK_KP_Prior, 33, false},  KeysymCode{XK_KP_Next, 34, false},
    KeysymCode{XK_KP_End, 35, false},    KeysymCode{XK_KP_Home, 36, false},
    KeysymCode{XK_KP_Left, 37, false},   KeysymCode{XK_KP_Up, 38, false},
    KeysymCode{XK_KP_Right, 39, false},  KeysymCode{XK_KP_Down, 40, false},
    KeysymCode{XK_KP_Begin, 12, false},  KeysymCode{XK_KP_Insert, 45, false},
    KeysymCode{XK_KP_Delete, 46, false}, KeysymCode{XK_Prior, 33, true},
    KeysymCode{XK_Next, 34, true},       KeysymCode{XK_End, 35, true},
    KeysymCode{XK_Home, 36, true},       KeysymCode{XK_Left, 37, true},
    KeysymCode{XK_Up, 38, true},         KeysymCode{XK_Right, 39, true},
    KeysymCode{XK_Down, 40, true},       KeysymCode{XK_Insert, 45, true},
    KeysymCode{XK_Delete, 46, true},     KeysymCode{XK_Shift_L, 160, false},
    KeysymCode{XK_Shift_R, 161, false},  KeysymCode{XK_Control_L, 162, false},
    KeysymCode{XK_Control_R, 163, true}, KeysymCode{XK_Alt_L, 164, false},
    KeysymCode{XK_Meta_L, 164, false},   KeysymCode{XK_Alt_R, 165, true},
    KeysymCode{XK_Meta_R, 165, true},    KeysymCode{XK_ISO_Level3_Shift, 165, true},
    KeysymCode{XK_Super_L, 91, true},    KeysymCode{XK_Super_R, 92, true},
};

} // namespace

VirtualKey virtualKeyOfKeysyms(unsigned long base, unsigned long numLockLevel, bool numLockOn) {
    // This runs before the table, so with NumLock on a keypad digit wins over its cursor key:
    // XK_KP_7 gives 96 + 7 = 103. With NumLock off, the base symbol goes on to the table.
    if (numLockOn && numLockLevel >= XK_KP_0 && numLockLevel <= XK_KP_9) {
        return {static_cast<std::uint32_t>(96 + numLockLevel - XK_KP_0), false};
    }
    for (const KeysymCode& entry : keysymCodes) {
        if (entry.keysym == base) {
            return {entry.code, entry.extended};
        }
    }
    if (base >= XK_0 && base <= XK_9) {
        return {static_cast<std::uint32_t>('0' + base - XK_0), false};
    }
    // Only the lowercase symbols are matched, and each gives its capital's code: XK_q gives 'Q',
    // 81.
    if (base >= XK_a && base <= XK_z) {
        return {static_cast<std::uint32_t>('A' + base - XK_a), false};
    }
    // F1 to F12 give 112 to 123; any other symbol gives code 0.
    if (base >= XK_F1 && base <= XK_F12) {
        return {static_cast<std::uint32_t>(112 + base - XK_F1), false};
    }
    return {};
}

VirtualKey virtualKeyOfQtKey(int key, bool keypad) {
    // Qt gives keypad and main digits the same key value, so the caller's keypad flag alone tells
    // them apart.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return {static_cast<std::uint32_t>(96 + key - Qt::Key_0), false};
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return {static_cast<std::uint32_t>('0' + key - Qt::Key_0), false};
    }
    switch (key) {
    case Qt::Key_Return:
        return {13, false};
    case Qt::Key_Enter:
        return {13, true};
    case Qt::Key_Shift:
        return {160, false};
    case Qt::Key_Control:
        return {162, false};
    case Qt::Key_Alt:
        return {164, false};
    case Qt::Key_AltGr:
        return {165, true};
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return {91, true};
    case Qt::Key_Super_R:
        return {92, true};
    default:
        return {};
    }
}

bool isModifierKey(std::uint32_t code) {
    // Exactly the codes the tables give for Shift, Control, Alt, AltGr and Super.
    return (code >= 160 && code <= 165) || code == 91 || code == 92;
}

bool isAltKey(std::uint32_t code) {
    return code == 164 || code == 165;
}

std::optional<KeyEvent> KeyTransitions::eventFor(int key, const VirtualKey& virtualKey, bool press,
                                                 std::int32_t sourceFlags) {
    if (virtualKey.code == 0) {
        return std::nullopt;
    }
    // An insert that fails means the key is already held, so a repeated press is dropped.
    if (press && !down_.emplace(key, virtualKey.code).second) {
        return std::nullopt;
    }
    // A release of a key not recorded as held passes only when it is a modifier.
    if (!press && down_.erase(key) == 0 && !isModifierKey(virtualKey.code)) {
        return std::nullopt;
    }
    std::int32_t flags = sourceFlags | (press ? 0 : LLKHF_UP);
    flags |= virtualKey.extended ? LLKHF_EXTENDED : 0;
    return KeyEvent{virtualKey.code, flags};
}

bool KeyTransitions::altDown() const {
    return std::any_of(down_.begin(), down_.end(),
                       [](const auto& held) { return isAltKey(held.second); });
}
