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
};

QTEST_MAIN(TestFocusKeys)
#include "test_focus_keys.moc"
