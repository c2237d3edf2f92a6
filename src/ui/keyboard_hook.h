#pragma once

#include <cstdint>
#include <functional>

// Key event flags as the hook sees them.
inline constexpr std::int32_t LLKHF_EXTENDED = 1;
inline constexpr std::int32_t LLKHF_LOWER_IL_INJECTED = 2;
inline constexpr std::int32_t LLKHF_INJECTED = 16;
inline constexpr std::int32_t LLKHF_ALTDOWN = 32;
inline constexpr std::int32_t LLKHF_UP = 128;

inline constexpr std::int32_t HC_ACTION = 0;

struct KeyEvent {
    std::uint32_t vkCode = 0;
    std::int32_t flags = 0;
    // When the desktop saw the key, in its own milliseconds; 0 where the source cannot tell.
    std::uint32_t time = 0;
};

using KeyHandler = void (*)(std::int32_t modifier, std::int32_t keyCode, std::int32_t transition);

// Where key events come from: the whole desktop where the platform allows it, else the
// program's own window. Events reach the sink on the user-interface thread; no key is ever
// taken away from the window it was meant for.
class KeySource {
  public:
    using Sink = std::function<void(const KeyEvent&)>;
    virtual ~KeySource() = default;
    // False when this source cannot listen here.
    virtual bool start(Sink sink) = 0;
    // Whether keys are heard while other programs have the focus.
    virtual bool global() const = 0;
};

void setKeySource(KeySource* source);

void installKeyboardHook(KeyHandler handler);
void keyboardHookProc(int hookCode, const KeyEvent& event);
void dispatchHotkey(std::int32_t modifier, std::int32_t keyCode, std::int32_t transition);

// Forgets the installed hook and the held modifier (a new run, or a test).
void resetKeyboardHook();
