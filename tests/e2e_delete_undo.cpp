#include "support/files.h"
#include "support/x_session.h"

#include <QFile>
#include <QTest>

namespace {

const QPoint onPicture(300, 300);
// The menu opens 3 pixels right of and below the cursor; its one item is its top row.
const QPoint menuItem(onPicture + QPoint(3 + 30, 3 + 12));

} // namespace

class E2eDeleteUndo : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { QVERIFY2(session.ready(), "Xvfb did not start"); }

    void deleteByButtonAndMenuThenUndo() {
        PicsortRun run(session, {"kept"});
        for (int i = 1; i <= 3; ++i) {
            run.addPicture(QStringLiteral("p%1.png").arg(i), pictureBytes("PNG", 200, 150, i));
        }
        TextList queue;
        for (int i = 1; i <= 3; ++i) {
            queue.push_back(
                pathIn(run.pictureDirectory(), QStringLiteral("p%1.png").arg(i).toStdString()));
        }
        std::vector<QByteArray> bytes;
        for (const PathText& path : queue) {
            bytes.push_back(bytesOf(path));
        }
        const auto trashed = [&](std::size_t i) {
            return run.trashFiles().toStdString() + queue[i].substr(queue[i].rfind('/'));
        };

        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));

        QVERIFY(clickAt(session, deleteButtonCentre()));
        QVERIFY(session.waitForWindow(QStringLiteral("[1\\3]")) != 0);
        QVERIFY(eventually([&] {
            return bytesOf(trashed(0)) == bytes[0] &&
                   !QFile::exists(QString::fromStdString(queue[0]));
        }));

        QVERIFY(clickAt(session, onPicture, 3));
        QVERIFY(session.waitForMenu() != 0);
        QVERIFY(clickAt(session, menuItem));
        QVERIFY(session.waitForWindow(QStringLiteral("[2\\3]")) != 0);
        QVERIFY(eventually([&] { return bytesOf(trashed(1)) == bytes[1]; }));

        QVERIFY(clickAt(session, undoButtonCentre()));
        QVERIFY(eventually([&] { return bytesOf(queue[1]) == bytes[1]; }));
        QVERIFY(session.windowExists(QStringLiteral("[2\\3]")));
        QVERIFY(!QFile::exists(QString::fromStdString(queue[0])));
        keepScreenshot(session, "delete-undo.png");
    }

  private:
    XSession session;
};

QTEST_GUILESS_MAIN(E2eDeleteUndo)
#include "e2e_delete_undo.moc"
