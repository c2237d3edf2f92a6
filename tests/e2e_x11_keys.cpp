/*
 * Sends keys by key code to a real X server through xdotool and checks the events an X11KeySource
 * reports to its callback: each press and release arrives in order, as a code and a flags value,
 * with the server's time. One source listens for the whole test case and appends to heard. Each
 * row sets NumLock first, then clears heard, so the toggle's own events never reach the
 * comparison.
 */
#include "support/x_session.h"
#include "ui/x11_key_source.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Every event xdotool sends carries this flag; a release adds LLKHF_UP, giving the press and
// release pairs in the expected rows.
constexpr int injected = LLKHF_INJECTED;
constexpr int injectedRelease = LLKHF_INJECTED | LLKHF_UP;

} // namespace

// The desktop's keys as the hotkeys hear them, sent by key code as a keyboard would.
class E2eX11Keys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(session.ready(), "Xvfb did not start");
        qputenv("DISPLAY", session.displayName().toLatin1());
        QVERIFY(source.start([this](const KeyEvent& event) { heard.push_back(event); }));
    }

    void keysBecomeHotkeyCodes_data() {
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<std::vector<int>>("expected"); // code, flags, code, flags, ...
        QTest::newRow("Return") << false << QStringList{"36"}
                                << std::vector<int>{13, injected, 13, injectedRelease};
        QTest::newRow("keypad Enter")
            << false << QStringList{"104"}
            << std::vector<int>{13, injected | 1, 13, injectedRelease | 1};
        QTest::newRow("keypad 1, NumLock off")
            << false << QStringList{"87"} << std::vector<int>{35, injected, 35, injectedRelease};
        QTest::newRow("keypad 1, NumLock on")
            << true << QStringList{"87"} << std::vector<int>{97, injected, 97, injectedRelease};
        QTest::newRow("keypad 9, NumLock on")
            << true << QStringList{"81"} << std::vector<int>{105, injected, 105, injectedRelease};
        QTest::newRow("keypad 5, NumLock on")
            << true << QStringList{"84"} << std::vector<int>{101, injected, 101, injectedRelease};
        QTest::newRow("left Shift")
            << false << QStringList{"50"} << std::vector<int>{160, injected, 160, injectedRelease};
        // While Alt is held both presses carry LLKHF_ALTDOWN; the releases carry only the plain
        // release flags.
        QTest::newRow("Alt and Return")
            << false
            << QStringList{"64+36"} // xdotool lets go of the keys in the order it pressed them.
            << std::vector<int>{164, injected | LLKHF_ALTDOWN, 13, injected | LLKHF_ALTDOWN,
                                164, injectedRelease,          13, injectedRelease};
    }
    void keysBecomeHotkeyCodes() {
        QFETCH(bool, numLock);
        QFETCH(QStringList, keys);
        QFETCH(std::vector<int>, expected);
        setNumLock(numLock);
        heard.clear();
        QVERIFY(session.xdotool(QStringList{"key"} + keys));
        // Each event adds a code and a flags entry, so expected holds two entries per event; QTRY
        // keeps waiting until every event has come in after xdotool returns.
        QTRY_COMPARE(heard.size() * 2, expected.size());
        std::vector<int> actual;
        for (const KeyEvent& event : heard) {
            actual.push_back(static_cast<int>(event.vkCode));
            actual.push_back(event.flags);
        }
        QCOMPARE(actual, expected);
        // The server's time of each key, by which a key a dialog of ours took is known.
        QVERIFY(heard.front().time != 0);
        QVERIFY(heard.back().time >= heard.front().time);
    }

    // A release whose press came before the source started is dropped: keyup 36 yields nothing, so
    // of the two events heard, the first is the press of key 38.
    void releaseOfAKeyPressedBeforeListeningIsIgnored() {
        setNumLock(false);
        X11KeySource late;
        std::vector<KeyEvent> lateHeard;
        QVERIFY(session.xdotool({"keydown", "36"}));
        QVERIFY(late.start([&](const KeyEvent& event) { lateHeard.push_back(event); }));
        QVERIFY(session.xdotool({"keyup", "36"}));
        QVERIFY(session.xdotool({"key", "38"}));
        QTRY_COMPARE(lateHeard.size(), std::size_t{2});
        QCOMPARE(lateHeard.front().vkCode, 65u);
    }

  private:
    // Key 77 toggles NumLock, so it is sent only when numLockOn, the state last set (false at
    // first), differs; that state carries over between rows on the one server. Waiting for the
    // toggle's release keeps its events ahead of the caller's heard.clear().
    void setNumLock(bool on) {
        if (numLockOn != on) {
            QVERIFY(session.xdotool({"key", "77"}));
            numLockOn = on;
            QTRY_VERIFY(!heard.empty() && heard.back().flags >= LLKHF_UP);
        }
    }

    XSession session;
    X11KeySource source;
    std::vector<KeyEvent> heard;
    bool numLockOn = false;
};

QTEST_GUILESS_MAIN(E2eX11Keys)
#include "e2e_x11_keys.moc"
