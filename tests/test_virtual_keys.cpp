/*
 * Pins the two mappings from keys to virtual key codes, one from X11 keysyms and one from Qt key
 * values. It also pins the KeyTransitions filter, which turns raw presses and releases into
 * KeyEvent values. The filter tracks held keys by X11 key code, so one press becomes one event
 * however long the key is held. It also reports whether an Alt key is down.
 */
#include "ui/virtual_keys.h"

#include <QTest>
#include <X11/keysym.h>

class TestVirtualKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void keysyms_data() {
        QTest::addColumn<qulonglong>("base");
        QTest::addColumn<qulonglong>("numLockLevel");
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("extended");
        // Each row gives the keysym with no modifier, the keysym at the NumLock level, the NumLock
        // state, and then the expected code and extended bit.
        QTest::newRow("Return") << qulonglong(XK_Return) << qulonglong(XK_Return) << false << 13u
                                << false;
        QTest::newRow("keypad Enter")
            << qulonglong(XK_KP_Enter) << qulonglong(XK_KP_Enter) << true << 13u << true;
        // With NumLock on, a keypad digit maps from its NumLock-level keysym to 96 plus the digit:
        // 97 for 1, 105 for 9 and 96 for 0.
        QTest::newRow("keypad 1, NumLock on")
            << qulonglong(XK_KP_End) << qulonglong(XK_KP_1) << true << 97u << false;
        QTest::newRow("keypad 9, NumLock on")
            << qulonglong(XK_KP_Prior) << qulonglong(XK_KP_9) << true << 105u << false;
        QTest::newRow("keypad 0, NumLock on")
            << qulonglong(XK_KP_Insert) << qulonglong(XK_KP_0) << true << 96u << false;
        // With NumLock off the base keysym is used. Keypad 1 then gives End's 35, but without the
        // extended bit that the main End key carries.
        QTest::newRow("keypad 1, NumLock off")
            << qulonglong(XK_KP_End) << qulonglong(XK_KP_1) << false << 35u << false;
        QTest::newRow("keypad 2, NumLock off")
            << qulonglong(XK_KP_Down) << qulonglong(XK_KP_2) << false << 40u << false;
        QTest::newRow("keypad 5, NumLock off")
            << qulonglong(XK_KP_Begin) << qulonglong(XK_KP_5) << false << 12u << false;
        QTest::newRow("End key") << qulonglong(XK_End) << qulonglong(XK_End) << true << 35u << true;
        // Only the base keysym counts for ordinary keys. Digit 1 gives 49 whatever its shifted
        // level is, and a gives the capital letter's 65.
        QTest::newRow("digit 1") << qulonglong(XK_1) << qulonglong(XK_exclam) << true << 49u
                                 << false;
        QTest::newRow("letter a") << qulonglong(XK_a) << qulonglong(XK_A) << false << 65u << false;
        // Keys with no NumLock level pass 0 for it. Left and right modifiers get separate codes,
        // and right Ctrl, AltGr and right Super are extended.
        QTest::newRow("left Shift") << qulonglong(XK_Shift_L) << 0ull << false << 160u << false;
        QTest::newRow("right Shift") << qulonglong(XK_Shift_R) << 0ull << false << 161u << false;
        QTest::newRow("right Ctrl") << qulonglong(XK_Control_R) << 0ull << false << 163u << true;
        QTest::newRow("AltGr") << qulonglong(XK_ISO_Level3_Shift) << 0ull << false << 165u << true;
        QTest::newRow("Meta") << qulonglong(XK_Meta_L) << 0ull << false << 164u << false;
        QTest::newRow("Super") << qulonglong(XK_Super_R) << 0ull << false << 92u << true;
        // A keysym with no mapping gives code 0.
        QTest::newRow("unknown") << qulonglong(XK_Multi_key) << 0ull << false << 0u << false;
    }
    void keysyms() {
        QFETCH(qulonglong, base);
        QFETCH(qulonglong, numLockLevel);
        QFETCH(bool, numLock);
        const VirtualKey key = virtualKeyOfKeysyms(base, numLockLevel, numLock);
        QTEST(static_cast<uint>(key.code), "code");
        QTEST(key.extended, "extended");
    }

    void qtKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<uint>("code");
        QTest::newRow("Return") << int(Qt::Key_Return) << false << 13u;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true << 13u;
        // From Qt, the keypad flag picks the keypad code: 4 gives 100 on the keypad and 52 on the
        // main row.
        QTest::newRow("keypad 4") << int(Qt::Key_4) << true << 100u;
        QTest::newRow("main 4") << int(Qt::Key_4) << false << 52u;
        // A keypad End from Qt maps to 0, with no fallback to End's code.
        QTest::newRow("keypad End") << int(Qt::Key_End) << true << 0u;
        QTest::newRow("Control") << int(Qt::Key_Control) << false << 162u;
        QTest::newRow("Meta") << int(Qt::Key_Meta) << false << 91u;
    }
    void qtKeys() {
        QFETCH(int, key);
        QFETCH(bool, keypad);
        QTEST(static_cast<uint>(virtualKeyOfQtKey(key, keypad).code), "code");
    }

    // Both key sources count presses through this; X11 key codes stand for the keys here.
    void aHeldKeyIsOnePressAndAStrayReleaseIsDropped() {
        KeyTransitions keys;
        const VirtualKey enter{13, false};
        // A release with no recorded press gives no event.
        QVERIFY(!keys.eventFor(36, enter, false)); // pressed before the source listened
        // The press passes the given flags through unchanged.
        const std::optional<KeyEvent> press = keys.eventFor(36, enter, true, LLKHF_INJECTED);
        QVERIFY(press);
        QCOMPARE(press->vkCode, 13u);
        QCOMPARE(press->flags, LLKHF_INJECTED);
        QVERIFY(!keys.eventFor(36, enter, true)); // still held down
        const std::optional<KeyEvent> release = keys.eventFor(36, enter, false);
        QVERIFY(release);
        // Enter's release carries just the up flag.
        QCOMPARE(release->flags, LLKHF_UP);
        QVERIFY(!keys.eventFor(36, enter, false));
        // A press of the empty VirtualKey gives no event.
        QVERIFY(!keys.eventFor(135, VirtualKey{}, true)); // a key the hotkeys never look at
    }

    void aModifiersReleaseAlwaysPassesAndAltIsCounted() {
        KeyTransitions keys;
        // A modifier's release passes even with no press recorded, unlike Enter's in the test
        // above.
        const std::optional<KeyEvent> shiftUp = keys.eventFor(50, {160, false}, false);
        QVERIFY(shiftUp);
        QCOMPARE(shiftUp->flags, LLKHF_UP);
        QVERIFY(!keys.altDown());
        const std::optional<KeyEvent> altGr = keys.eventFor(108, {165, true}, true);
        QVERIFY(altGr);
        // The press of an extended key carries the extended flag.
        QCOMPARE(altGr->flags, LLKHF_EXTENDED);
        // AltGr's code counts as Alt being down until AltGr is released.
        QVERIFY(keys.altDown());
        QVERIFY(keys.eventFor(108, {165, true}, false));
        QVERIFY(!keys.altDown());
    }
};

QTEST_APPLESS_MAIN(TestVirtualKeys)
#include "test_virtual_keys.moc"
