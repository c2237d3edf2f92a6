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

QString caption(int acted, qsizetype total = pictureNames.size()) {
    return QStringLiteral("[%1\\%2]").arg(acted).arg(total);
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
    // Until it is gone the box holds the next key, and the main window refuses to close.
    if (!eventually([&] { return !session.windowExists(QStringLiteral("信息：")); })) {
        return {};
    }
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

    // A save folder whose disk is full: the person reads why, once; the next picture that
    // does not fit is told in the status text alone, and one that fits is filed.
    void fullSaveFolderIsToldOnce() {
        PicsortRun run(session, {"keep"});
        QVERIFY(mountTmpfs(run.saveFolder("keep"), "64k"));
        // The last picture keeps the window open once the others are done.
        const QMap<QString, QByteArray> pictures{{"big1.bmp", pictureBytes("BMP", 300, 200, 1)},
                                                 {"big2.bmp", pictureBytes("BMP", 300, 200, 2)},
                                                 {"small.jpg", pictureBytes("JPG", 64, 48, 3)},
                                                 {"z-last.jpg", pictureBytes("JPG", 64, 48, 4)}};
        for (auto picture = pictures.begin(); picture != pictures.end(); ++picture) {
            run.addPicture(picture.key(), picture.value());
        }
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        QVERIFY(session.xdotool({"key", "87"}));
        QCOMPARE(readMessageAndClose(session),
                 QStringLiteral("“big1.bmp”没有存入，仍在原处：保存文件夹“keep”所在的磁盘已满，"
                                "请腾出空间后重试。"));
        QVERIFY(session.xdotool({"key", "87"}));
        QVERIFY(session.xdotool({"key", "87"}));
        const Place keep{run.saveFolder("keep"), {{"small.jpg", pictures["small.jpg"]}}};
        QVERIFY2(eventually([&] { return differencesIn(keep).isEmpty(); }),
                 qPrintable(differencesIn(keep)));
        // A box still to come for big2.bmp would keep the program from ending.
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        const QString differences = differencesIn({run.pictureDirectory(),
                                                   {{"big1.bmp", pictures["big1.bmp"]},
                                                    {"big2.bmp", pictures["big2.bmp"]},
                                                    {"z-last.jpg", pictures["z-last.jpg"]}}});
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // A card whose write-protect switch is on: said at the start; filing copies and leaves
    // the picture, deleting says why it cannot.
    void writeProtectedCard() {
        Medium card("exfat");
        if (!card.mounted()) {
            QSKIP(qPrintable("exfat: " + card.reason()));
        }
        const QMap<QString, QByteArray> pictures = putPicturesOn(card, 3);
        QVERIFY(!pictures.isEmpty());
        QCOMPARE(card.unmount(), QString());
        QCOMPARE(card.putBack({"-o", "ro"}), QString());
        PicsortRun run(session, {"keep"});
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(card.path() + "/DCIM"));
        QVERIFY(eventually([&] { return statusShown(session); }));
        QVERIFY(session.xdotool({"key", "87"}));
        const Place keep{run.saveFolder("keep"), {{"IMG_0001.JPG", pictures["IMG_0001.JPG"]}}};
        QVERIFY2(eventually([&] { return differencesIn(keep).isEmpty(); }),
                 qPrintable(differencesIn(keep)));
        QVERIFY(session.xdotool({"key", "Return"}));
        QCOMPARE(readMessageAndClose(session),
                 QStringLiteral("无法将“IMG_0002.JPG”移到回收站，文件仍在原处。图片目录“DCIM”所在的"
                                "磁盘有写保护或以只读方式挂载，请解除写保护后重试。"));
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        const QString differences = differencesIn({card.path() + "/DCIM", pictures});
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // The card pulled out while picsort runs: the window stays and says once that the card
    // cannot be reached; put back at the same path, the next picture shown is filed from it.
    void pulledCardIsToldOnceAndServesAgainWhenPutBack() {
        Medium card("exfat");
        if (!card.mounted()) {
            QSKIP(qPrintable("exfat: " + card.reason()));
        }
        QMap<QString, QByteArray> pictures = putPicturesOn(card, 6);
        QVERIFY(!pictures.isEmpty());
        PicsortRun run(session, {"keep"});
        QVERIFY(run.start());
        const QString directory = card.path() + "/DCIM";
        QVERIFY(run.chooseDirectory(directory));
        Place keep{run.saveFolder("keep"), {}};
        // Named on the card itself, so that its absence below is picsort's doing.
        QVERIFY(card.namesOnDisk("IMG_0001.JPG") == true);
        QVERIFY(fileInto(keep, pictures, "IMG_0001.JPG", directory));
        // Its folder written out after the deletion, the card is pulled without it.
        QVERIFY2(eventually([&] { return card.namesOnDisk("IMG_0001.JPG") == false; }),
                 "IMG_0001.JPG filed, but still named on the card itself");

        pullOutAndFileTwice(card, QStringLiteral("图片目录“DCIM”"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(session.waitForWindow(caption(3, 6)) != 0);

        QCOMPARE(card.putBack(), QString());
        QVERIFY(session.xdotool({"key", "87"}));
        QCOMPARE(readMessageAndClose(session),
                 QStringLiteral("按键时“IMG_0004.JPG”没能显示出来（当时读不到它），没有存入，"
                                "仍在原处。"));
        QVERIFY(fileInto(keep, pictures, "IMG_0005.JPG", directory));
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        const QString differences =
            differencesIn({card.path() + "/DCIM", pictures}) + differencesIn(keep);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // The stick holding a save folder pulled out: said once; filing into another save folder
    // and its undo go on; put back, the stick is filed into again.
    void pulledSaveFolderStickIsToldOnce() {
        Medium stick("exfat");
        if (!stick.mounted()) {
            QSKIP(qPrintable("exfat: " + stick.reason()));
        }
        PicsortRun run(session, {"other"});
        QVERIFY(QDir().mkpath(stick.path() + "/keep"));
        QCOMPARE(symlink(QFile::encodeName(stick.path() + "/keep").constData(),
                         QFile::encodeName(run.saveFolder("keep")).constData()),
                 0);
        QMap<QString, QByteArray> pictures = numberedPictures(5);
        for (auto picture = pictures.begin(); picture != pictures.end(); ++picture) {
            run.addPicture(picture.key(), picture.value());
        }
        QVERIFY(run.start());
        const QString directory = run.pictureDirectory();
        QVERIFY(run.chooseDirectory(directory));
        Place keep{stick.path() + "/keep", {}};
        QVERIFY(fileInto(keep, pictures, "IMG_0001.JPG", directory));
        QVERIFY2(stick.namesOnDisk("IMG_0001.JPG") == true, // written out before the picture left
                 "IMG_0001.JPG left the picture directory, but is not on the stick itself");

        pullOutAndFileTwice(stick, QStringLiteral("保存文件夹“keep”"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // A box for IMG_0003 would take the next keys from the window.
        Place other{run.saveFolder("other"), {}};
        QVERIFY(fileInto(other, pictures, "IMG_0004.JPG", directory, "88")); // keypad 2
        QVERIFY(clickAt(session, undoButtonCentre()));
        Place left{run.pictureDirectory(),
                   {{"IMG_0002.JPG", pictures["IMG_0002.JPG"]},
                    {"IMG_0003.JPG", pictures["IMG_0003.JPG"]},
                    {"IMG_0004.JPG", other.expected.take("IMG_0004.JPG")},
                    {"IMG_0005.JPG", pictures["IMG_0005.JPG"]}}};
        QVERIFY2(eventually([&] { return (differencesIn(left) + differencesIn(other)).isEmpty(); }),
                 qPrintable(differencesIn(left) + differencesIn(other)));

        QCOMPARE(stick.putBack(), QString());
        QVERIFY(fileInto(keep, pictures, "IMG_0005.JPG", directory));
        session.requestClose(run.mainWindow());
        QCOMPARE(run.waitForExit(), 0);
        left.expected.remove("IMG_0005.JPG");
        const QString differences = differencesIn(left) + differencesIn(keep);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

  private:
    // Pictures as a camera names them, IMG_0001.JPG on, by name.
    static QMap<QString, QByteArray> numberedPictures(int count) {
        QMap<QString, QByteArray> pictures;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("IMG_%1.JPG").arg(i + 1, 4, 10, QChar('0'));
            pictures.insert(name, pictureBytes("JPG", 320, 240, i + 1));
        }
        return pictures;
    }

    // The pictures in the card's DCIM folder, on the card itself: a driver killed later loses
    // what it had not written yet, as a card pulled out too soon does.
    static QMap<QString, QByteArray> putPicturesOn(Medium& card, int count) {
        const QMap<QString, QByteArray> pictures = numberedPictures(count);
        const QString folder = card.path() + "/DCIM";
        QDir().mkpath(folder);
        for (auto picture = pictures.begin(); picture != pictures.end(); ++picture) {
            writeBytes((folder + "/" + picture.key()).toStdString(), picture.value());
        }
        const QString unmounted = card.unmount();
        const QString mounted = unmounted.isEmpty() ? card.putBack() : unmounted;
        return mounted.isEmpty() ? pictures : QMap<QString, QByteArray>{};
    }

    // Pulls the medium out and presses keypad 1 twice: the first key, on IMG_0002.JPG, is told
    // in a box naming the disk; the second, on IMG_0003.JPG, in the status text alone.
    void pullOutAndFileTwice(Medium& medium, const QString& disk) {
        QVERIFY(medium.pullOut());
        QVERIFY(session.xdotool({"key", "87"}));
        QCOMPARE(readMessageAndClose(session),
                 QStringLiteral("“IMG_0002.JPG”没有存入，仍在原处：%1所在的磁盘无法访问，可能已被"
                                "拔出或断开，请重新连接后重试。")
                     .arg(disk));
        QVERIFY(session.xdotool({"key", "87"}));
    }

    // Files the picture on show with a keypad key (1 by default) and waits until the folder
    // holds it, whole, besides what it held, and it has left `from`; `from` may not be written
    // out to its disk yet. The picture is then no longer among `pictures`.
    bool fileInto(Place& place, QMap<QString, QByteArray>& pictures, const QString& name,
                  const QString& from, const QString& key = QStringLiteral("87")) {
        if (!session.xdotool({"key", key})) {
            return false;
        }
        place.expected.insert(name, pictures.take(name));
        return eventually(
            [&] { return differencesIn(place).isEmpty() && !QFile::exists(from + "/" + name); });
    }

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
