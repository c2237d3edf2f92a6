#include "ui/focus_key_source.h"
#include "ui/main_window.h"

#include <QKeyEvent>
#include <QTest>

// Where no program may hear every key (here Qt's offscreen platform), the window's own keys
// feed the hotkeys.
class TestFocusKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windowKeysFeedTheHotkeys() {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DesktopKeySource source(window);
        std::vector<KeyEvent> heard;
        QVERIFY(source.start([&](const KeyEvent& event) { heard.push_back(event); }));
        QVERIFY(!source.global());

        QWindow* handle = window.windowHandle();
        QTest::keyRelease(handle, Qt::Key_Return); // pressed before: not ours
        QTest::keyPress(handle, Qt::Key_Return);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(handle, &repeat);
        QTest::keyRelease(handle, Qt::Key_Return);
        QTest::keyClick(handle, Qt::Key_2, Qt::KeypadModifier);
        QTest::keyPress(handle, Qt::Key_Alt, Qt::AltModifier);

        std::vector<std::pair<std::uint32_t, std::int32_t>> actual;
        for (const KeyEvent& event : heard) {
            actual.emplace_back(event.vkCode, event.flags);
        }
        const std::vector<std::pair<std::uint32_t, std::int32_t>> expected{
            {13, 0}, {13, LLKHF_UP}, {98, 0}, {98, LLKHF_UP}, {164, LLKHF_ALTDOWN}};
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
        row("X11 session", "xcb", "x11", "", true);
        row("X server, no session", "xcb", "", "", true);
        row("X server from a text console", "xcb", "tty", "", true);
        row("XWayland, session type", "xcb", "wayland", "", false);
        row("XWayland, compositor socket", "xcb", "", "wayland-0", false);
        row("XWayland, both", "xcb", "wayland", "wayland-0", false);
        row("Wayland platform", "wayland", "wayland", "wayland-0", false);
        row("Wayland platform, no session", "wayland", "", "wayland-1", false);
        row("VNC", "vnc", "", "", false);
        row("offscreen", "offscreen", "x11", "", false);
    }
    void onlyAnX11SessionLetsEveryKeyBeHeard() {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, audible);
        QCOMPARE(desktopKeysAudible(platform, sessionType, waylandDisplay), audible);
    }
};

QTEST_MAIN(TestFocusKeys)
#include "test_focus_keys.moc"
