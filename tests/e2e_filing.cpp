#include "support/files.h"
#include "support/x_session.h"

#include <QFile>
#include <QTest>

class E2eFiling : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { QVERIFY2(session.ready(), "Xvfb did not start"); }

    void clickOnAFolderButtonFilesThePictureOnShow() {
        PicsortRun run(session, {"alpha", "beta", "gamma"});
        TextList folders; // as the buttons stand: in name order
        for (const char* name : {"alpha", "beta", "gamma"}) {
            folders.push_back(run.saveFolder(name).toStdString());
        }

        run.addPicture("one.jpg", pictureBytes("JPG", 320, 240, 1));
        run.addPicture("two.jpg", pictureBytes("JPG", 320, 240, 2));
        run.addPicture("three.jpg", pictureBytes("JPG", 320, 240, 3));
        const PathText first = run.pictureDirectory().toStdString() + "/one.jpg"; // first by name
        const QByteArray firstBytes = bytesOf(first);

        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        QVERIFY(run.mainWindow() != 0);
        QVERIFY(clickAt(session, folderButtonCentre(1)));
        QVERIFY(session.waitForWindow(QStringLiteral("[1\\3]")) != 0);
        keepScreenshot(session, "filing-after-first-click.png");

        const PathText filed = folders[1] + first.substr(first.rfind('/'));
        QVERIFY(eventually([&] {
            return bytesOf(filed) == firstBytes && !QFile::exists(QString::fromStdString(first));
        }));
        QCOMPARE(namesIn(folders[1]).size(), std::size_t{1});
        QVERIFY(namesIn(folders[0]).empty());
        QVERIFY(namesIn(folders[2]).empty());
    }

  private:
    XSession session;
};

QTEST_GUILESS_MAIN(E2eFiling)
#include "e2e_filing.moc"
