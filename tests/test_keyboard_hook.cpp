/*
 * Drives the keyboard hook through a fake key source and checks both what the installed handler is
 * called with and what dispatchHotkey does to the shared sort state. A key event flows from the
 * source's sink into the hook, which turns its flags into a transition (1 press, 2 release) and a
 * remembered modifier, then calls the handler. dispatchHotkey acts on Enter and keypad digits
 * through the WorkflowFixture's shell and the save folders. init resets the hook, points it at the
 * fake source and installs a recording handler before every test. Tests that need dispatchHotkey
 * reset and install again.
 */
#include "sorting/filing.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "ui/keyboard_hook.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Call {
    std::int32_t modifier;
    std::int32_t keyCode;
    std::int32_t transition;
    // The defaulted comparison lets QCOMPARE compare whole vectors of calls.
    bool operator==(const Call&) const = default;
};

// The handler is a plain function, so what it records is kept at namespace scope, and init clears
// it.
std::vector<Call> calls;
void recordCall(std::int32_t modifier, std::int32_t keyCode, std::int32_t transition) {
    calls.push_back({modifier, keyCode, transition});
}

class FakeKeySource : public KeySource {
  public:
    // Starts are counted so a test can see whether installing again restarts the source.
    bool start(Sink sink) override {
        ++starts;
        sink_ = std::move(sink);
        return true;
    }
    bool global() const override { return isGlobal; }
    // The stored sink is called directly, so send must only be used after start; an empty
    // std::function would throw. The time defaults to zero, which stands for a key whose time is
    // unknown.
    void send(std::uint32_t code, std::int32_t flags, std::uint32_t time = 0) {
        sink_(KeyEvent{code, flags, time});
    }

    int starts = 0;
    bool isGlobal = true;

  private:
    Sink sink_;
};

// Queues a.jpg, b.jpg and c.jpg in the folder and shows the first.
void showFirstOfThreePictures(const QTemporaryDir& dir) {
    // Each file's bytes are its own name.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        sortState.imageList.push_back(pathIn(dir.path(), name));
        writeBytes(sortState.imageList.back(), name);
    }
    // After this the first picture is shown and currentIndex is 1, the value the tests expect when
    // no key has acted.
    showNextPicture();
}

// Press and release as the desktop reports a plain key.
void tap(FakeKeySource& source, std::uint32_t code) {
    // Both events carry time 0, which the test of keys without a time relies on.
    source.send(code, 0);
    source.send(code, LLKHF_UP);
}

} // namespace

class TestKeyboardHook : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() {
        calls.clear();
        // The reset comes before setting the source and installing, since installing a second time
        // would keep the earlier handler.
        resetKeyboardHook();
        setKeySource(&source);
        installKeyboardHook(recordCall);
    }

    void flagsDecidePressOrRelease_data() {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("transition");
        QTest::newRow("plain press") << 0 << 1;
        QTest::newRow("extended press") << LLKHF_EXTENDED << 1;
        QTest::newRow("injected press") << LLKHF_INJECTED << 1;
        QTest::newRow("press with Alt held") << LLKHF_ALTDOWN << 1;
        // Each flag alone still gives a press, but Alt together with an injected or
        // lower-integrity bit, as in 35 and 48, gives no call at all.
        QTest::newRow("extended, lower integrity, Alt (35)") << 35 << 0;
        QTest::newRow("injected with Alt (48)") << 48 << 0;
        QTest::newRow("release") << LLKHF_UP << 2;
        QTest::newRow("injected release") << (LLKHF_UP | LLKHF_INJECTED) << 2;
        QTest::newRow("release with Alt") << (LLKHF_UP | LLKHF_ALTDOWN) << 2;
    }
    void flagsDecidePressOrRelease() {
        QFETCH(int, flags);
        QFETCH(int, transition);
        // No modifier key was pressed before code 65, so every expected call has modifier 0.
        source.send(65, flags);
        if (transition == 0) {
            QVERIFY(calls.empty());
        } else {
            const std::vector<Call> expected{Call{0, 65, transition}};
            QCOMPARE(calls, expected);
        }
    }

    void modifiersAreRememberedUntilAnyIsReleased_data() {
        QTest::addColumn<uint>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("left Shift") << 160u << 16;
        QTest::newRow("right Shift") << 161u << 16;
        QTest::newRow("left Ctrl") << 162u << 17;
        QTest::newRow("right Ctrl") << 163u << 17;
        QTest::newRow("left Alt") << 164u << 18;
        QTest::newRow("right Alt") << 165u << 18;
        QTest::newRow("left Windows") << 91u << 91;
        QTest::newRow("right Windows") << 92u << 91;
    }
    void modifiersAreRememberedUntilAnyIsReleased() {
        QFETCH(uint, key);
        QFETCH(int, value);
        // The press reports the modifier's shared value, the same for left and right, and the
        // release reports 0 because releasing clears it.
        tap(source, key);
        const auto code = static_cast<std::int32_t>(key);
        const std::vector<Call> expected{{value, code, 1}, {0, code, 2}};
        QCOMPARE(calls, expected);
    }

    void sequencesOfModifiersAndEnter_data() {
        QTest::addColumn<QList<int>>("keys"); // positive: press, negative: release
        QTest::addColumn<QList<int>>("modifiersSeen");
        QTest::newRow("Ctrl held while Enter is released")
            << QList<int>{162, 13, -13, -162} << QList<int>{17, 17, 17, 0};
        // Only one modifier is remembered. Ctrl replaces Shift, and releasing Ctrl clears it even
        // though Shift is still down, so the Enter after it is seen with 0.
        QTest::newRow("Shift held, Ctrl pressed and released")
            << QList<int>{160, 162, -162, 13, -13} << QList<int>{16, 17, 0, 0, 0};
        QTest::newRow("Alt and Enter")
            << QList<int>{164, 13, -13, -164} << QList<int>{18, 18, 18, 0};
    }
    void sequencesOfModifiersAndEnter() {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, modifiersSeen);
        for (int key : keys) {
            source.send(static_cast<std::uint32_t>(std::abs(key)), key > 0 ? 0 : LLKHF_UP);
        }
        QList<int> seen;
        for (const Call& call : calls) {
            seen << call.modifier;
        }
        QCOMPARE(seen, modifiersSeen);
    }

    void installingTwiceKeepsTheFirstHandler() {
        const int starts = source.starts;
        // Another handler is installed here, yet the source is not restarted and the tap still
        // reaches recordCall as two calls.
        installKeyboardHook(dispatchHotkey);
        QCOMPARE(source.starts, starts);
        tap(source, 13);
        QCOMPARE(calls.size(), std::size_t{2});
    }

    void keysOnlyInTheWindowAreSaidOnce() {
        WorkflowFixture fixture;
        FakeKeySource windowOnly;
        windowOnly.isGlobal = false;
        resetKeyboardHook();
        setKeySource(&windowOnly);
        installKeyboardHook(recordCall);
        // With a source that only hears the window, installing twice puts one status message in
        // the window, not two.
        installKeyboardHook(recordCall);
        QCOMPARE(fixture.window.statuses.size(), std::size_t{1});
        // windowOnly is destroyed when the test returns, so the hook is pointed back at the member
        // source.
        setKeySource(&source);
    }

    void dispatchActsOnReleasesWithoutModifier_data() {
        QTest::addColumn<int>("modifier");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("transition");
        QTest::addColumn<int>("deletions");
        QTest::addColumn<int>("filedInto"); // -1: nothing filed
        // Enter released with no modifier asks the shell for one deletion; its press, or its
        // release with Ctrl or Alt, does nothing.
        QTest::newRow("Enter") << 0 << 13 << 2 << 1 << -1;
        QTest::newRow("Enter pressed") << 0 << 13 << 1 << 0 << -1;
        QTest::newRow("Enter with Ctrl") << 17 << 13 << 2 << 0 << -1;
        QTest::newRow("Enter with Alt") << 18 << 13 << 2 << 0 << -1;
        // A keypad digit files into the save folder of that number, so 97 goes to the first and 99
        // to the third. 105 is past the three folders, and keypad 0, the top-row 1 and keypad End
        // file nothing.
        QTest::newRow("keypad 1") << 0 << 97 << 2 << 0 << 0;
        QTest::newRow("keypad 3") << 0 << 99 << 2 << 0 << 2;
        QTest::newRow("keypad 9 past the last folder") << 0 << 105 << 2 << 0 << -1;
        QTest::newRow("keypad 0") << 0 << 96 << 2 << 0 << -1;
        QTest::newRow("main keyboard 1") << 0 << 49 << 2 << 0 << -1;
        QTest::newRow("keypad 2 with Shift") << 16 << 98 << 2 << 0 << -1;
        QTest::newRow("keypad End (NumLock off)") << 0 << 35 << 2 << 0 << -1;
    }
    void dispatchActsOnReleasesWithoutModifier() {
        QFETCH(int, modifier);
        QFETCH(int, key);
        QFETCH(int, transition);
        QFETCH(int, deletions);
        QFETCH(int, filedInto);
        WorkflowFixture fixture;
        QTemporaryDir dir;
        for (const char* folder : {"f1", "f2", "f3"}) {
            sortState.saveFolders.push_back(pathIn(dir.path(), folder));
            makeFolder(sortState.saveFolders.back());
        }
        showFirstOfThreePictures(dir);

        dispatchHotkey(modifier, key, transition);
        // Filings are completed before the folders are counted, so the counts include the filed
        // picture.
        finishFilings();

        QCOMPARE(static_cast<int>(fixture.shell.requests.size()), deletions);
        for (int folder = 0; folder < 3; ++folder) {
            QCOMPARE(namesIn(sortState.saveFolders[static_cast<std::size_t>(folder)]).size(),
                     std::size_t{folder == filedInto ? 1u : 0u});
        }
        const bool acted = deletions > 0 || filedInto >= 0;
        // Any action counts one processed picture and moves the current index from 1 to 2.
        QCOMPARE(sortState.processedCount, acted ? 1 : 0);
        QCOMPARE(sortState.currentIndex, acted ? 2 : 1);
    }

    // The desktop's listener reads its own connection: it may hear the Enter that closed a
    // message box while the box is up, or only once the box has taken the key and gone, even
    // after the key was held down there for a while.
    void enterThatClosedADialogDeletesNothing_data() {
        QTest::addColumn<bool>("heardAfterTheDialogClosed");
        QTest::addColumn<int>("repeats");
        QTest::newRow("heard while the dialog is up") << false << 0;
        QTest::newRow("heard after the dialog closed") << true << 0;
        QTest::newRow("held for two seconds, heard after the dialog closed") << true << 50;
    }
    void enterThatClosedADialogDeletesNothing() {
        QFETCH(bool, heardAfterTheDialogClosed);
        QFETCH(int, repeats);
        resetKeyboardHook();
        installKeyboardHook(dispatchHotkey);
        WorkflowFixture fixture;
        QTemporaryDir dir;
        showFirstOfThreePictures(dir);
        // The desktop's press is sent with this time, the time the dialog's first press had, while
        // the repeats step on by 40 each.
        constexpr std::uint32_t pressTime = 5000;
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        // Through the dialog's window, as the desktop's key comes: Qt passes it on to the widget.
        for (int repeat = 0; repeat <= repeats; ++repeat) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(),
                            repeat > 0);
            // Each repeat is 40 later, so 50 repeats span two seconds, as the row name says.
            press.setTimestamp(pressTime + static_cast<std::uint32_t>(repeat) * 40);
            QApplication::sendEvent(dialog.windowHandle(), &press);
        }
        if (!heardAfterTheDialogClosed) {
            source.send(13, 0, pressTime);
        }
        dialog.close();
        if (heardAfterTheDialogClosed) {
            source.send(13, 0, pressTime);
        }
        // The release comes 80 after the last repeat. With no deletion requested and the index
        // still 1, the whole Enter counts as the dialog's.
        source.send(13, LLKHF_UP, pressTime + static_cast<std::uint32_t>(repeats) * 40 + 80);
        QVERIFY(fixture.shell.requests.empty());
        QCOMPARE(sortState.currentIndex, 1);

        // Qt also gives our own window the presses made while it has the focus: those are ours.
        QWidget window;
        window.show();
        QKeyEvent next(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // This time lies past the dialog's presses, and the press goes to a plain window rather
        // than a modal dialog, so this Enter is acted on and the shell gets exactly one request.
        const std::uint32_t nextTime = pressTime + static_cast<std::uint32_t>(repeats) * 40 + 500;
        next.setTimestamp(nextTime);
        QApplication::sendEvent(&window, &next);
        source.send(13, 0, nextTime);
        source.send(13, LLKHF_UP, nextTime + 80);
        QCOMPARE(fixture.shell.requests.size(), std::size_t{1});
    }

    // The window's own key source cannot tell a key's time, nor can Qt for an event it makes.
    void keysWithoutATimeAreNeverTakenForADialogs() {
        resetKeyboardHook();
        installKeyboardHook(dispatchHotkey);
        WorkflowFixture fixture;
        QTemporaryDir dir;
        showFirstOfThreePictures(dir);
        {
            QDialog dialog;
            dialog.setModal(true);
            dialog.show();
            QKeyEvent made(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            // The made event has no timestamp set, and leaving the block destroys the dialog
            // before the tap.
            QApplication::sendEvent(&dialog, &made);
        }
        // The tap also carries time 0, and a dialog press with time 0 is never matched to it, so
        // this Enter still deletes.
        tap(source, 13);
        QCOMPARE(fixture.shell.requests.size(), std::size_t{1});
    }

  private:
    FakeKeySource source;
};

QTEST_MAIN(TestKeyboardHook)
#include "test_keyboard_hook.moc"
