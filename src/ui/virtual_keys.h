#pragma once

#include <cstdint>

// The key codes the hotkeys speak of, from what the desktop reports.
struct VirtualKey {
    std::uint32_t code = 0; // 0: a key the hotkeys never look at
    bool extended = false;
};

// From the key's symbols without and with the NumLock level; keypad digits count only while
// NumLock is on, as on the keyboards the codes come from.
VirtualKey virtualKeyOfKeysyms(unsigned long base, unsigned long numLockLevel, bool numLockOn);

// From Qt's view of a key, where the desktop's symbols are not to be had.
VirtualKey virtualKeyOfQtKey(int key, bool keypad);

bool isModifierKey(std::uint32_t code);
bool isAltKey(std::uint32_t code);
