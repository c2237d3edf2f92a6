#include "support/files.h"
#include "support/x_session.h"

#include <QFile>
#include <QTest>

namespace {

const QString numLock = QStringLiteral("77");
const QString keypad1 = QStringLiteral("87");
const QString keypad2 = QStringLiteral("88");
const QString returnKey = QStringLiteral("36");
const QString keypadEnter = QStringLiteral("104");
const QString leftControl = QStringLiteral("37");

} // namespace

// The sorting keys as a person uses them: pressed while another program has the focus.
class E2eHotkeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { QVERIFY2(session.ready(), "Xvfb did not start"); }

    void keysSortFromAnyWindow() {
        PicsortRun run(session, {"f1", "f2", "f3"});
        for (int i = 1; i <= 6; ++i) {
            run.addPicture(QStringLiteral("p%1.png").arg(i), pictureBytes("PNG", 120, 90, i));
        }
        TextList folders;
        for (const char* name : {"f1", "f2", "f3"}) {
            folders.push_back(run.saveFolder(name).toStdString());
        }
        TextList queue;
        for (int i = 1; i <= 6; ++i) {
            queue.push_back(
                pathIn(run.pictureDirectory(), QStringLiteral("p%1.png").arg(i).toStdString()));
        }
        std::vector<QByteArray> bytes;
        for (const PathText& path : queue) {
            bytes.push_back(bytesOf(path));
        }
        const auto nameOf = [&](std::size_t i) { return queue[i].substr(queue[i].rfind('/')); };
        const auto present = [&](std::size_t i) {
            return QFile::exists(QString::fromStdString(queue[i]));
        };
        const auto trashed = [&](std::size_t i) {
            return QFile::exists(run.trashFiles() + QString::fromStdString(nameOf(i)));
        };
        const auto caption = [&](int done) {
            return session.waitForWindow(QStringLiteral("[%1\\6]").arg(done)) != 0;
        };
        const auto key = [&](const QStringList& arguments) { QVERIFY(session.xdotool(arguments)); };

        QVERIFY(run.start());
        // The chooser is accepted with Return: its release must not delete the first picture,
        // which the next key files.
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));

        const unsigned long other = session.openFocusedWindow();
        session.keysPressedIn(other);
        key({"key", numLock});
        key({"key", keypad2});
        QVERIFY(caption(1));
        QVERIFY(eventually([&] {
            return QFile::exists(QString::fromStdString(folders[1] + nameOf(0))) && !present(0);
        }));
        QVERIFY(!trashed(0));
        const std::vector<unsigned> reached = session.keysPressedIn(other);
        QVERIFY(std::find(reached.begin(), reached.end(), 88u) != reached.end());

        key({"key", returnKey});
        QVERIFY(caption(2));
        QVERIFY(eventually([&] { return trashed(1); }));

        // Neither Ctrl+Return nor keypad 1 without NumLock (End) acts; keypad Enter held down
        // acts once, on its release. The keys act in their order, so once that one has acted
        // the ones before it have been heard.
        key({"keydown", leftControl});
        key({"key", returnKey});
        key({"keyup", leftControl});
        key({"key", numLock}); // off: keypad 1 is End now
        key({"key", keypad1});
        key({"keydown", keypadEnter});
        QTest::qWait(2000); // long enough for the key to repeat
        key({"keyup", keypadEnter});
        QVERIFY(caption(3));
        QVERIFY(eventually([&] { return trashed(2); }));
        QVERIFY(present(3));

        key({"key", numLock});
        key({"key", keypad1});
        QVERIFY(caption(4));
        key({"key", keypad1});
        QVERIFY(caption(5));
        key({"key", keypad1});
        QCOMPARE(run.waitForExit(), 0);
        for (std::size_t i = 3; i < 6; ++i) {
            QCOMPARE(bytesOf(folders[0] + nameOf(i)), bytes[i]);
        }
        QVERIFY(!trashed(3));
    }

    // Under XWayland the X server hears no keys of Wayland windows: the keys belong to
    // picsort's window, which says so, rather than seeming global and missing keys.
    void onAWaylandDesktopTheKeysActInTheWindowOnly() {
        PicsortRun run(session, {"f1"});
        run.addPicture(QStringLiteral("w1.png"), pictureBytes("PNG", 120, 90, 1));
        run.addPicture(QStringLiteral("w2.png"), pictureBytes("PNG", 120, 90, 2));
        run.putEnvironment(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-absent"));
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        const auto picturesLeft = [&] { return namesIn(run.pictureDirectory().toStdString()); };

        // Return while another window has the focus does nothing; picsort's window hears the
        // next one, and so only that one deletes. Closing the window then ends the program once
        // the keys before it have acted, so the files tell what each did.
        session.openFocusedWindow();
        QVERIFY(session.xdotool({"key", returnKey}));
        session.focus(run.mainWindow());
        QVERIFY(session.xdotool({"key", returnKey}));
        QVERIFY(session.waitForWindow(QStringLiteral("[1\\2]")) != 0);
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(picturesLeft().size(), std::size_t{1});
        QCOMPARE(namesIn(run.trashFiles().toStdString()).size(), std::size_t{1});
    }

  private:
    XSession session;
};

QTEST_GUILESS_MAIN(E2eHotkeys)
#include "e2e_hotkeys.moc"
