/*
 * Checks that the key events built from Qt key events in the main window carry the expected codes
 * and flags, and checks the rule that decides whether the desktop's keys can be heard at all. Each
 * window test shows a MainWindow and starts a key source on it with a sink that collects every
 * KeyEvent. It then sends Qt key events to the window and compares the collected code and flag
 * pairs. Codes and LLKHF flags take the shape of a Windows low-level keyboard hook event: a press
 * carries no LLKHF_UP and its release adds it. desktopKeysAudible is tested apart, as a pure
 * function of three strings.
 */
#include "ui/focus_key_source.h"
#include "ui/main_window.h"

#include <QKeyEvent>
#include <QTest>
#include <X11/keysym.h>

// Where no program may hear every key (here Qt's offscreen platform), the window's own keys
// feed the hotkeys.
class TestFocusKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windowKeysFeedTheHotkeys() {
        MainWindow window;
        window.show();
        // The events below go to the window's handle, so the window is shown and exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DesktopKeySource source(window);
        std::vector<KeyEvent> heard;
        QVERIFY(source.start([&](const KeyEvent& event) { heard.push_back(event); }));
        // Under the offscreen platform the desktop source falls back to the window's own keys,
        // which start still reports as success but global reports as not global.
        QVERIFY(!source.global());

        QWindow* handle = window.windowHandle();
        // This release has no press the window saw, as for a key held down before the window had
        // the focus; the expected list starts with the next press, so it is dropped.
        QTest::keyRelease(handle, Qt::Key_Return); // pressed before: not ours
        QTest::keyPress(handle, Qt::Key_Return);
        // The final true marks an auto-repeat press, and it yields no second {13, 0}, so only the
        // first press of a held key is passed on.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(handle, &repeat);
        QTest::keyRelease(handle, Qt::Key_Return);
        // The keypad flag makes the digit 2 come out as 98, the same code the keysym rows below
        // give keypad 2.
        QTest::keyClick(handle, Qt::Key_2, Qt::KeypadModifier);
        // A press of Alt itself comes out as code 164 with LLKHF_ALTDOWN set; no release of it is
        // sent.
        QTest::keyPress(handle, Qt::Key_Alt, Qt::AltModifier);

        std::vector<std::pair<std::uint32_t, std::int32_t>> actual;
        for (const KeyEvent& event : heard) {
            actual.emplace_back(event.vkCode, event.flags);
        }
        const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{
            {13, 0}, {13, LLKHF_UP}, {98, 0}, {98, LLKHF_UP}, {164, LLKHF_ALTDOWN}};
        QCOMPARE(actual, expected);
    }

    // Qt on Wayland reports a keypad digit as a plain digit without the keypad flag; only the
    // keysym it reports with the key (the native virtual key) tells the keypad from the top row.
    // Qt's own platforms (offscreen, VNC) report no keysym, only the flag.
    void keysAreKnownByTheirKeysymWhereThePlatformReportsOne_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypadFlag");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("extended");
        const auto row = [](const char* name, Qt::Key key, bool keypadFlag, uint keysym, uint code,
                            bool extended) {
            QTest::newRow(name) << int(key) << keypadFlag << keysym << code << extended;
        };
        // Each row gives the Qt key, whether Qt set the keypad flag, the keysym Qt reports, the
        // expected code and whether it is marked extended. Keypad Enter is the only key marked
        // extended. With NumLock off, keypad 1 arrives as Qt::Key_End with XK_KP_End and becomes
        // 35.
        row("Wayland keypad 1", Qt::Key_1, false, XK_KP_1, 97, false);
        row("Wayland keypad 2", Qt::Key_2, false, XK_KP_2, 98, false);
        row("Wayland keypad 9", Qt::Key_9, false, XK_KP_9, 105, false);
        row("Wayland keypad Enter", Qt::Key_Enter, false, XK_KP_Enter, 13, true);
        row("Wayland top-row 1", Qt::Key_1, false, XK_1, 49, false);
        row("Wayland keypad 1, NumLock off", Qt::Key_End, false, XK_KP_End, 35, false);
        row("X11 keypad 1", Qt::Key_1, true, XK_KP_1, 97, false);
        row("X11 top-row 1", Qt::Key_1, false, XK_1, 49, false);
        // With keysym 0 only the keypad flag is left, so the same Qt::Key_1 becomes 97 with the
        // flag and 49 without it.
        row("offscreen keypad 1", Qt::Key_1, true, 0, 97, false);
        row("offscreen keypad Enter", Qt::Key_Enter, true, 0, 13, true);
        row("offscreen top-row 1", Qt::Key_1, false, 0, 49, false);
    }
    void keysAreKnownByTheirKeysymWhereThePlatformReportsOne() {
        QFETCH(int, key);
        QFETCH(bool, keypadFlag);
        QFETCH(uint, keysym);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FocusKeySource source(window);
        std::vector<KeyEvent> heard;
        QVERIFY(source.start([&](const KeyEvent& event) { heard.push_back(event); }));

        const Qt::KeyboardModifiers modifiers = keypadFlag ? Qt::KeypadModifier : Qt::NoModifier;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // The native scan code and native modifiers are zero; the fifth argument, the native
            // virtual key, carries the keysym.
            QKeyEvent event(type, key, modifiers, 0, keysym, 0);
            QCoreApplication::sendEvent(window.windowHandle(), &event);
        }

        QCOMPARE(heard.size(), std::size_t{2});
        QFETCH(uint, code);
        QFETCH(bool, extended);
        const std::int32_t flags = extended ? LLKHF_EXTENDED : 0;
        QCOMPARE(heard[0].vkCode, code);
        QCOMPARE(heard[0].flags, flags);
        QCOMPARE(heard[1].vkCode, code);
        // The release keeps the press's code and extended flag and only adds LLKHF_UP.
        QCOMPARE(heard[1].flags, flags | LLKHF_UP);
    }

    // Ctrl held since before the window had the focus never came as a key press of the window;
    // Qt still reports it with the key, and the key's release must not act.
    void aReleaseWithAModifierTheWindowNeverSawGoDownIsNotPassedOn() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        FocusKeySource source(window);
        std::vector<KeyEvent> heard;
        QVERIFY(source.start([&](const KeyEvent& event) { heard.push_back(event); }));

        // Ctrl comes only as a modifier of this press, never as its own key event, so no code for
        // Ctrl appears among what is heard.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, 0, XK_KP_2, 0);
        QCoreApplication::sendEvent(window.windowHandle(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_2, Qt::ControlModifier, 0, XK_KP_2, 0);
        // This release carries a Ctrl the window never saw go down and is dropped, while the press
        // before it still passes as {98, 0}.
        QCoreApplication::sendEvent(window.windowHandle(), &release);
        // A plain keypad click afterwards passes both its press and its release, so the dropped
        // release does not hold back later keys.
        QTest::keyClick(window.windowHandle(), Qt::Key_2, Qt::KeypadModifier);

        std::vector<std::pair<std::uint32_t, std::int32_t>> actual;
        for (const KeyEvent& event : heard) {
            actual.emplace_back(event.vkCode, event.flags);
        }
        const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{
            {98, 0}, {98, 0}, {98, LLKHF_UP}};
        QCOMPARE(actual, expected);
    }

    void onlyAnX11SessionLetsEveryKeyBeHeard_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<bool>("audible");
        const auto row = [](const char* name, const char* platform, const char* sessionType,
                            const char* waylandDisplay, bool audible) {
            QTest::newRow(name) << QString(platform) << QString(sessionType)
                                << QString(waylandDisplay) << audible;
        };
        // Only the xcb platform, with a session type other than wayland and an empty Wayland
        // display, is audible; a text console session still counts.
        row("X11 session", "xcb", "x11", "", true);
        row("X server, no session", "xcb", "", "", true);
        row("X server from a text console", "xcb", "tty", "", true);
        row("XWayland, session type", "xcb", "wayland", "", false);
        row("XWayland, compositor socket", "xcb", "", "wayland-0", false);
        row("XWayland, both", "xcb", "wayland", "wayland-0", false);
        row("Wayland platform", "wayland", "wayland", "wayland-0", false);
        row("Wayland platform, no session", "wayland", "", "wayland-1", false);
        row("VNC", "vnc", "", "", false);
        // The offscreen platform is not audible even when the session type says x11, so the
        // platform alone can rule it out.
        row("offscreen", "offscreen", "x11", "", false);
    }
    void onlyAnX11SessionLetsEveryKeyBeHeard() {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, audible);
        // The function takes the three strings directly, so no environment or running display is
        // needed to test it.
        QCOMPARE(desktopKeysAudible(platform, sessionType, waylandDisplay), audible);
    }
};

QTEST_MAIN(TestFocusKeys)
#include "test_focus_keys.moc"
