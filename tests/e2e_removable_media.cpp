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
#include <array>
#include <unistd.h>

namespace {

const QStringList pictureNames{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"};

// A folder and what it should hold, by name.
struct Place {
    QString folder;
    QMap<QString, QByteArray> expected;
};

enum Where { directory, saveFolder, trash };

// Where the pictures lie, and the trash that takes them as the desktop chooses it for their
// disk: the home trash, or `.Trash-0` at the top of the medium's mount.
struct Scene {
    std::array<Place, 3> places; // by Where; the trash's by its files
    QString trashInfo;
    // The picture directory as the trash's records name it: relative to the top of the mount
    // for a trash there, else from the root.
    QString recordedDirectory;
    QString unusedTrash;
};

enum class Act { keypadOne, enter, firstFolderButton, undoButton };

struct Step {
    Act act;
    int picture;
    Where from;
    Where to;
    int acted; // as the caption counts them afterwards
};

// Filing with the keypad, deleting with Enter, filing with the folder's button, each undone.
const Step steps[] = {
    {Act::keypadOne, 0, directory, saveFolder, 1},
    {Act::undoButton, 0, saveFolder, directory, 1},
    {Act::enter, 1, directory, trash, 2},
    {Act::undoButton, 1, trash, directory, 2},
    {Act::firstFolderButton, 2, directory, saveFolder, 3},
    {Act::undoButton, 2, saveFolder, directory, 3},
};

bool perform(XSession& session, Act act) {
    switch (act) {
    case Act::keypadOne:
        return session.xdotool({"key", "87"}); // keypad 1, with NumLock on
    case Act::enter:
        return session.xdotool({"key", "Return"});
    case Act::firstFolderButton:
        return clickAt(session, folderButtonCentre(0));
    case Act::undoButton:
        return clickAt(session, undoButtonCentre());
    }
    return false;
}

QString nameOf(const Step& step) {
    static const char* const acts[] = {"keypad 1", "Enter", "the first folder's button", "撤销"};
    return QStringLiteral("%1 on %2")
        .arg(acts[static_cast<int>(step.act)], pictureNames[step.picture]);
}

QString differencesIn(const Place& place) {
    const QMap<QString, QByteArray> found = contentsBelow(place.folder);
    if (found == place.expected) {
        return {};
    }
    const auto listed = [](const QMap<QString, QByteArray>& names) {
        return names.isEmpty() ? QStringLiteral("nothing") : QStringList(names.keys()).join(", ");
    };
    return place.folder + " holds " + listed(found) + " for " + listed(place.expected) +
           (found.keys() == place.expected.keys() ? " with other bytes" : "");
}

// Every picture in the trash has its record, whole: where it lay, and when it was deleted.
QString recordProblems(const Scene& scene) {
    const QStringList records = QDir(scene.trashInfo).entryList(QDir::Files | QDir::Hidden);
    const Place& trashFiles = scene.places[trash];
    if (records.size() != trashFiles.expected.size()) {
        return "records in " + scene.trashInfo + ": " + records.join(", ");
    }
    for (const QString& name : trashFiles.expected.keys()) {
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
    for (const Place& place : scene.places) {
        differences << differencesIn(place);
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
        Scene scene{{Place{medium.path() + "/DCIM", {}}, Place{run.saveFolder("keep"), {}},
                     Place{medium.path() + "/.Trash-0/files", {}}},
                    medium.path() + "/.Trash-0/info",
                    "DCIM",
                    run.home() + "/.local/share/Trash"};
        QVERIFY(QDir().mkpath(scene.places[directory].folder));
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
        const QString homeTrash = run.home() + "/.local/share/Trash";
        Scene scene{{Place{run.pictureDirectory(), {}}, Place{medium.path() + "/keep", {}},
                     Place{homeTrash + "/files", {}}},
                    homeTrash + "/info",
                    run.pictureDirectory(),
                    medium.path() + "/.Trash-0"};
        const QString folder = scene.places[saveFolder].folder;
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(symlink(QFile::encodeName(folder).constData(),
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
        const QString differences =
            differencesIn({run.pictureDirectory(), {{"a:b.jpg", refused}, {"b.jpg", next}}}) +
            differencesIn({folder, {}});
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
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

    // The person sorts as `steps` says; after each step the disk holds every picture where it
    // belongs (the caption counts an action before its file is moved, and an undo shows
    // nothing, so the disk is watched for a while), the caption counts the actions, and no
    // message was needed.
    void sortAndUndo(PicsortRun& run, Scene& scene) {
        Place& pictures = scene.places[directory];
        for (int i = 0; i < pictureNames.size(); ++i) {
            const QByteArray bytes = pictureBytes("JPG", 320, 240, i + 1);
            writeBytes((pictures.folder + "/" + pictureNames[i]).toStdString(), bytes);
            pictures.expected.insert(pictureNames[i], bytes);
        }
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(pictures.folder));

        for (const Step& step : steps) {
            QVERIFY2(perform(session, step.act), qPrintable(nameOf(step)));
            const QString name = pictureNames[step.picture];
            scene.places[step.to].expected.insert(name,
                                                  scene.places[step.from].expected.take(name));
            const QString differences =
                eventually([&] { return differencesOnDisk(scene).isEmpty(); })
                    ? QString()
                    : differencesOnDisk(scene);
            QVERIFY2(differences.isEmpty(), qPrintable(nameOf(step) + ":\n" + differences));
            QVERIFY2(session.waitForWindow(caption(step.acted)) != 0, qPrintable(nameOf(step)));
            QVERIFY2(!statusShown(session), qPrintable(nameOf(step)));
        }

        // Closing the window touches no file, and no step left anything behind.
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        const QString differences = differencesOnDisk(scene);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    XSession session;
};

QTEST_GUILESS_MAIN(E2eRemovableMedia)
#include "e2e_removable_media.moc"
