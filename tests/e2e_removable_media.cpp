// Filing, deleting and both undos through the window where photos live: the picture directory
// on a card, a Windows disk or a network share, or a save folder linked onto one.

#include "support/files.h"
#include "support/media.h"
#include "support/private_mounts.h"
#include "support/x_session.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QUrl>
#include <unistd.h>

namespace {

const QStringList pictureNames{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"};

// A folder and what it should hold, by name.
struct Place {
    QString folder;
    QMap<QString, QByteArray> expected;
};

// Where the pictures lie, and the trash that takes them as the desktop chooses it for their
// disk: the home trash, or `.Trash-0` at the top of the medium's mount.
struct Scene {
    Place directory;
    Place saveFolder;
    Place trashFiles;
    QString trashInfo;
    // The picture directory as the trash's records name it: relative to the top of the mount
    // for a trash there, else from the root.
    QString recordedDirectory;
    QString unusedTrash;
};

void moveExpected(Place& from, Place& to, const QString& name) {
    to.expected.insert(name, from.expected.take(name));
}

QString differencesIn(const Place& place) {
    const QMap<QString, QByteArray> found = contentsBelow(place.folder);
    if (found == place.expected) {
        return {};
    }
    return place.folder + " holds " + QStringList(found.keys()).join(", ") + " for " +
           QStringList(place.expected.keys()).join(", ") + " (or other bytes)";
}

// Every picture in the trash has its record, whole: where it lay, and when it was deleted.
QString recordProblems(const Scene& scene) {
    const QStringList records = QDir(scene.trashInfo).entryList(QDir::Files | QDir::Hidden);
    if (records.size() != scene.trashFiles.expected.size()) {
        return "records in " + scene.trashInfo + ": " + records.join(", ");
    }
    for (const QString& name : scene.trashFiles.expected.keys()) {
        const QString record =
            QString::fromUtf8(bytesOf((scene.trashInfo + "/" + name + ".trashinfo").toStdString()));
        const QStringList lines = record.split('\n', Qt::SkipEmptyParts);
        const QString path =
            QString::fromLatin1(QUrl::toPercentEncoding(scene.recordedDirectory + "/" + name, "/"));
        const QDateTime deleted = QDateTime::fromString(
            lines.value(2).mid(QStringLiteral("DeletionDate=").size()), Qt::ISODate);
        if (lines.size() != 3 || lines[0] != "[Trash Info]" || lines[1] != "Path=" + path ||
            !lines[2].startsWith("DeletionDate=") || !deleted.isValid() ||
            std::abs(deleted.secsTo(QDateTime::currentDateTime())) > 120) {
            return "the record of " + name + " is not whole: " + record;
        }
    }
    return {};
}

QString differencesOnDisk(const Scene& scene) {
    QStringList differences;
    for (const Place* place : {&scene.directory, &scene.saveFolder, &scene.trashFiles}) {
        differences << differencesIn(*place);
    }
    differences << recordProblems(scene);
    for (const char* part : {"/files", "/info"}) {
        if (!contentsBelow(scene.unusedTrash + part).isEmpty()) {
            differences << "the other trash was used: " + scene.unusedTrash + part;
        }
    }
    differences.removeAll(QString());
    return differences.join('\n');
}

// A message in the strip above the picture is written in red; nothing else there is.
bool statusShown(XSession& session) {
    const QImage strip = session.screenshot().copy(50, 50, 882, 29);
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            const QColor colour = strip.pixelColor(x, y);
            if (colour.red() > 150 && colour.green() < 90 && colour.blue() < 90) {
                return true;
            }
        }
    }
    return false;
}

QString caption(int acted) {
    return QStringLiteral("[%1\\%2]").arg(acted).arg(pictureNames.size());
}

// As a person copies a message: a triple click on its first line selects the text, which X
// offers to other programs at once; then OK with Enter.
QString readMessageAndClose(XSession& session) {
    const unsigned long box = session.waitForWindow(QStringLiteral("信息："));
    if (box == 0) {
        return {};
    }
    const QRect place = session.windowPlace(box);
    clickAt(session, place.topLeft() + QPoint(60, 20), 1, 3); // the box has no icon
    const QString text = session.selectionText("PRIMARY");
    session.focus(box);
    session.xdotool({"key", "Return"});
    return text;
}

} // namespace

class E2eRemovableMedia : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(session.ready(), "Xvfb did not start");
        QVERIFY(session.xdotool({"key", "77"})); // NumLock on
        if (!enterPrivateMountNamespace()) {
            QSKIP("mounting test file systems needs root and a mount namespace of the test's own");
        }
    }

    // The camera's folder on the card; filed onto the home disk.
    void pictureDirectoryOnTheMedium_data() { kinds(); }
    void pictureDirectoryOnTheMedium() {
        QFETCH(QString, kind);
        const Medium medium(kind);
        if (!medium.mounted()) {
            QSKIP(qPrintable(kind + ": " + medium.reason()));
        }
        PicsortRun run(session, {"keep"});
        const QString trash = run.home() + "/.local/share/Trash";
        Scene scene{{medium.path() + "/DCIM", {}},
                    {run.saveFolder("keep"), {}},
                    {medium.path() + "/.Trash-0/files", {}},
                    medium.path() + "/.Trash-0/info",
                    "DCIM",
                    trash};
        QVERIFY(QDir().mkpath(scene.directory.folder));
        sortAndUndo(run, scene);
    }

    // The pictures on the home disk; the save folder a link in 保存文件夹 onto the medium.
    void saveFolderLinkedOntoTheMedium_data() { kinds(); }
    void saveFolderLinkedOntoTheMedium() {
        QFETCH(QString, kind);
        const Medium medium(kind);
        if (!medium.mounted()) {
            QSKIP(qPrintable(kind + ": " + medium.reason()));
        }
        PicsortRun run(session, {});
        const QString trash = run.home() + "/.local/share/Trash";
        Scene scene{{run.pictureDirectory(), {}}, {medium.path() + "/keep", {}},
                    {trash + "/files", {}},       trash + "/info",
                    run.pictureDirectory(),       medium.path() + "/.Trash-0"};
        QVERIFY(QDir().mkpath(scene.saveFolder.folder));
        QCOMPARE(symlink(QFile::encodeName(scene.saveFolder.folder).constData(),
                         QFile::encodeName(run.saveFolder("keep")).constData()),
                 0);
        sortAndUndo(run, scene);
    }

    // A name that cards and Windows disks cannot hold: the person reads why, and the picture
    // stays where it was.
    void nameTheMediumRefusesIsToldAndThePictureStays_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"exfat", "fat", "ntfs"}) {
            QTest::newRow(kind) << QString(kind);
        }
    }
    void nameTheMediumRefusesIsToldAndThePictureStays() {
        QFETCH(QString, kind);
        const Medium medium(kind);
        if (!medium.mounted()) {
            QSKIP(qPrintable(kind + ": " + medium.reason()));
        }
        const QString folder = medium.path() + "/keep";
        QVERIFY(QDir().mkpath(folder));
        if (acceptsName(folder, "a:b.jpg")) {
            QSKIP("this file system takes the name");
        }
        PicsortRun run(session, {});
        QCOMPARE(symlink(QFile::encodeName(folder).constData(),
                         QFile::encodeName(run.saveFolder("keep")).constData()),
                 0);
        const QByteArray refused = pictureBytes("JPG", 320, 240, 1);
        const QByteArray next = pictureBytes("JPG", 320, 240, 2);
        run.addPicture("a:b.jpg", refused);
        run.addPicture("b.jpg", next);

        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        QVERIFY(session.xdotool({"key", "87"})); // keypad 1
        const QString message = readMessageAndClose(session);
        qInfo("%s: the message reads: %s", qPrintable(kind), qPrintable(message));

        QCOMPARE(message, QStringLiteral("保存文件夹“keep”所在的磁盘不接受“a:b.jpg”这个文件名"
                                         "（例如其中的 : * ? \" < > | \\ 或结尾的点、空格），"
                                         "图片没有存入，仍在原处。"));
        QVERIFY(session.waitForWindow(QStringLiteral("[1\\2]")) != 0);
        QCOMPARE(contentsBelow(run.pictureDirectory()),
                 (QMap<QString, QByteArray>{{"a:b.jpg", refused}, {"b.jpg", next}}));
        QVERIFY(contentsBelow(folder).isEmpty());
        QVERIFY(statusShown(session));
        keepScreenshot(session, "removable-media-name-refused-" + kind + ".png");
    }

  private:
    void kinds() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"exfat", "fat", "ntfs", "sshfs"}) {
            QTest::newRow(kind) << QString(kind);
        }
    }

    // The person files with the keypad, undoes, deletes with Enter, undoes, files with the
    // folder's button and undoes; after each the disk holds every picture where it belongs,
    // the caption counts the actions and no message was needed.
    void sortAndUndo(PicsortRun& run, Scene& scene) {
        for (int i = 0; i < pictureNames.size(); ++i) {
            const QByteArray bytes = pictureBytes("JPG", 320, 240, i + 1);
            writeBytes((scene.directory.folder + "/" + pictureNames[i]).toStdString(), bytes);
            scene.directory.expected.insert(pictureNames[i], bytes);
        }
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(scene.directory.folder));

        QVERIFY(session.xdotool({"key", "87"})); // keypad 1
        moveExpected(scene.directory, scene.saveFolder, pictureNames[0]);
        expectAfterAction(scene, 1);
        QVERIFY(clickAt(session, undoButtonCentre()));
        moveExpected(scene.saveFolder, scene.directory, pictureNames[0]);
        expectAfterUndo(scene, 1);

        QVERIFY(session.xdotool({"key", "Return"}));
        moveExpected(scene.directory, scene.trashFiles, pictureNames[1]);
        expectAfterAction(scene, 2);
        QVERIFY(clickAt(session, undoButtonCentre()));
        moveExpected(scene.trashFiles, scene.directory, pictureNames[1]);
        expectAfterUndo(scene, 2);

        QVERIFY(clickAt(session, folderButtonCentre(0)));
        moveExpected(scene.directory, scene.saveFolder, pictureNames[2]);
        expectAfterAction(scene, 3);
        QVERIFY(clickAt(session, undoButtonCentre()));
        moveExpected(scene.saveFolder, scene.directory, pictureNames[2]);
        expectAfterUndo(scene, 3);

        // Closing the window touches no file, and no step left anything behind.
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        const QString differences = differencesOnDisk(scene);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // The caption counts an action before its file is moved: the disk is watched until it
    // holds what it should.
    void expectAfterAction(const Scene& scene, int acted) {
        QVERIFY2(session.waitForWindow(caption(acted)) != 0, qPrintable(caption(acted)));
        expectOnDisk(scene);
    }

    // An undo changes nothing on screen.
    void expectAfterUndo(const Scene& scene, int acted) {
        expectOnDisk(scene);
        QVERIFY(session.windowExists(caption(acted)));
    }

    void expectOnDisk(const Scene& scene) {
        QTRY_VERIFY2(differencesOnDisk(scene).isEmpty(), qPrintable(differencesOnDisk(scene)));
        QVERIFY(!statusShown(session));
    }

    XSession session;
};

QTEST_GUILESS_MAIN(E2eRemovableMedia)
#include "e2e_removable_media.moc"
