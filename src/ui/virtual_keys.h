#pragma once

#include "keyboard_hook.h"

#include <cstdint>
#include <map>
#include <optional>

// The key codes the hotkeys speak of, from what the desktop reports.
struct VirtualKey {
    std::uint32_t code = 0; // 0: a key the hotkeys never look at
    bool extended = false;
};

// From the key's symbols without and with the NumLock level. A keypad digit counts only while
// NumLock is on; with it off the key is the cursor key printed beside the digit.
VirtualKey virtualKeyOfKeysyms(unsigned long base, unsigned long numLockLevel, bool numLockOn);

// From Qt's view of a key, where the desktop's symbols are not to be had.
VirtualKey virtualKeyOfQtKey(int key, bool keypad);

bool isModifierKey(std::uint32_t code);
bool isAltKey(std::uint32_t code);

// The presses and releases a key source hears, as the hook is to see them. A key held down is
// one press, however long it is held. The release of a key pressed before the source listened
// (the Return that accepted the folder chooser) is no key press of ours; a modifier's release
// always passes, since forgetting a held modifier is never wrong.
class KeyTransitions {
  public:
    // The event for a press or release of `key` (the source's own name for the physical key),
    // which stands for `virtualKey`, with the flags that only the source knows added; nothing
    // when the hook is not to see it.
    std::optional<KeyEvent> eventFor(int key, const VirtualKey& virtualKey, bool press,
                                     std::int32_t sourceFlags = 0);
    // Whether an Alt key is held down, as the events passed on so far tell.
    bool altDown() const;

  private:
    std::map<int, std::uint32_t> down_; // each key held down, with its code
};
