#include "support/files.h"
#include "support/x_session.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <filesystem>

namespace {

const QString appId = QStringLiteral(PICSORT_APP_ID);
const QString numLock = QStringLiteral("77");
const QString keypad1 = QStringLiteral("87");

struct Finished {
    int exitCode = -1;
    QString output;
};

Finished
runToEnd(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return {-1, QString::fromLocal8Bit(process.readAll())};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// `cmake --install` of this build, staged under `destdir` when one is given.
Finished install(const QString& prefix, const QString& destdir = QString()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty()) {
        environment.insert(QStringLiteral("DESTDIR"), destdir);
    }
    return runToEnd(QStringLiteral(CMAKE_COMMAND),
                    {QStringLiteral("--install"), QStringLiteral(PICSORT_BUILD_DIR),
                     QStringLiteral("--prefix"), prefix},
                    environment);
}

// What the last install wrote, by the paths it recorded.
QStringList installedPaths() {
    QFile manifest(QStringLiteral(PICSORT_BUILD_DIR "/install_manifest.txt"));
    if (!manifest.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(manifest.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Files, links and empty folders below a folder, relative to it, sorted.
QStringList treeOf(const QString& folder) {
    QStringList entries;
    QDirIterator walk(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        if (entry.isDir() && !entry.isSymLink() && !QDir(entry.filePath()).isEmpty()) {
            continue;
        }
        entries << QDir(folder).relativeFilePath(entry.filePath());
    }
    entries.sort();
    return entries;
}

QStringList expectedTree(const QString& prefix) {
    QStringList tree{QStringLiteral("bin/picsort"),
                     QStringLiteral("lib/picsort/picsort"),
                     QStringLiteral("lib/picsort/保存文件夹"),
                     "share/applications/" + appId + ".desktop",
                     "share/icons/hicolor/scalable/apps/" + appId + ".svg",
                     "share/metainfo/" + appId + ".metainfo.xml"};
    for (QString& entry : tree) {
        entry.prepend(prefix);
    }
    tree.sort();
    return tree;
}

// The value of a key of the desktop entry's main group, as written.
QString desktopEntryValue(const QString& file, const QString& key) {
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QString& line : QString::fromUtf8(entry.readAll()).split('\n')) {
        if (line.startsWith(key + "=")) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

} // namespace

// picsort installed as a desktop application, by a user into a prefix of their own and by a
// packager into a staging folder, then started as the desktop would start it.
class E2eInstall : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(session.ready(), "Xvfb did not start");
        // A space in the prefix: the desktop entry must still name the command as one word.
        prefix = base.path() + "/my apps";
        const Finished installed = install(prefix);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
        manifest = installedPaths();
    }

    void theProgramLiesBesideAnEmptySaveRootWithACommandLinkingToIt() {
        QCOMPARE(treeOf(prefix), expectedTree(QString()));
        const QString program = prefix + "/lib/picsort/picsort";
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(QDir(prefix + "/lib/picsort/保存文件夹").isEmpty());
        const std::filesystem::path link = (prefix + "/bin/picsort").toStdString();
        QVERIFY(std::filesystem::is_symlink(link));
        // Relative, so that a staged tree still works where it is unpacked.
        QCOMPARE(QString::fromStdString(std::filesystem::read_symlink(link).native()),
                 QStringLiteral("../lib/picsort/picsort"));
    }

    void theInstallWritesInsideThePrefixOnly() {
        QCOMPARE(manifest.size(), expectedTree(QString()).size() - 1); // the folder is not listed
        for (const QString& path : manifest) {
            QVERIFY2(path.startsWith(prefix + "/"), qPrintable(path));
        }
    }

    void desktopEntryAndMetadataPassTheValidators() {
        const QString entry = prefix + "/share/applications/" + appId + ".desktop";
        const Finished desktop = runToEnd(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(desktop.exitCode == 0 && desktop.output.isEmpty(), qPrintable(desktop.output));
        const Finished metadata = runToEnd(QStringLiteral("appstreamcli"),
                                           {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                            QStringLiteral("--explain"),
                                            prefix + "/share/metainfo/" + appId + ".metainfo.xml"});
        QVERIFY2(metadata.exitCode == 0, qPrintable(metadata.output));
        // The tree as a whole: the metadata's launchable names the installed entry.
        const Finished tree = runToEnd(QStringLiteral("appstreamcli"),
                                       {QStringLiteral("validate-tree"), QStringLiteral("--no-net"),
                                        QStringLiteral("--explain"), prefix});
        QVERIFY2(tree.exitCode == 0, qPrintable(tree.output));
    }

    void desktopEntryStartsTheInstalledCommandAndGroupsItsWindows() {
        const QString entry = prefix + "/share/applications/" + appId + ".desktop";
        QCOMPARE(desktopEntryValue(entry, QStringLiteral("Exec")),
                 "\"" + prefix + "/bin/picsort\"");
        QCOMPARE(desktopEntryValue(entry, QStringLiteral("Icon")), appId);
        QCOMPARE(desktopEntryValue(entry, QStringLiteral("StartupWMClass")),
                 QStringLiteral("picsort"));
    }

    void aPackagerStagesTheWholeTreeUnderDestdir() {
        const QString stage = base.path() + "/stage";
        const Finished staged = install(QStringLiteral("/usr/local"), stage);
        QVERIFY2(staged.exitCode == 0, qPrintable(staged.output));
        QCOMPARE(treeOf(stage), expectedTree(QStringLiteral("usr/local/")));
        // Recorded as the package will put them, without the stage.
        for (const QString& path : installedPaths()) {
            QVERIFY2(path.startsWith(QStringLiteral("/usr/local/")), qPrintable(path));
        }
        // The entry names the command where the package puts it, not where it was staged.
        QCOMPARE(desktopEntryValue(stage + "/usr/local/share/applications/" + appId + ".desktop",
                                   QStringLiteral("Exec")),
                 QStringLiteral("\"/usr/local/bin/picsort\""));
    }

    void startedThroughTheLinkItFilesIntoTheSaveRootBesideTheProgram() {
        PicsortRun run(session, {"alpha"}, prefix + "/bin/picsort");
        const QString saveFolder = prefix + "/lib/picsort/保存文件夹/alpha";
        const QByteArray bytes = pictureBytes("PNG", 120, 90, 1);
        run.addPicture(QStringLiteral("one.png"), bytes);
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        const unsigned long window = run.mainWindow();
        QVERIFY(window != 0);
        QCOMPARE(windowClass(window), QStringList({"picsort", "picsort"}));
        QVERIFY(hasIcon(window));

        QVERIFY(session.xdotool({QStringLiteral("key"), numLock}));
        QVERIFY(session.xdotool({QStringLiteral("key"), keypad1}));
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(bytesOf(saveFolder.toStdString() + "/one.png"), bytes);
        QVERIFY(!QFile::exists(run.picturePath(QStringLiteral("one.png"))));
    }

    // The uninstall target takes away what the install put in place. The save root goes only
    // while it is empty: save folders, and the links to them, stay; so do the folders that other
    // programs share.
    void uninstallTakesAwayTheInstallButNoSaveFolder_data() {
        QTest::addColumn<bool>("saveFolder");
        QTest::newRow("an empty save root") << false;
        QTest::newRow("a save folder in the save root") << true;
    }
    void uninstallTakesAwayTheInstallButNoSaveFolder() {
        QFETCH(bool, saveFolder);
        const QString removed = base.path() + "/removed/" + QTest::currentDataTag();
        const Finished installed = install(removed);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output));
        if (saveFolder) {
            QVERIFY(QDir().mkpath(removed + "/lib/picsort/保存文件夹/alpha"));
        }
        const Finished uninstalled =
            runToEnd(QStringLiteral(CMAKE_COMMAND),
                     {QStringLiteral("--build"), QStringLiteral(PICSORT_BUILD_DIR),
                      QStringLiteral("--target"), QStringLiteral("uninstall")});
        QVERIFY2(uninstalled.exitCode == 0, qPrintable(uninstalled.output));
        QStringList left{QStringLiteral("bin"), QStringLiteral("share/applications"),
                         QStringLiteral("share/icons/hicolor/scalable/apps"),
                         QStringLiteral("share/metainfo")};
        left << (saveFolder ? QStringLiteral("lib/picsort/保存文件夹/alpha")
                            : QStringLiteral("lib"));
        left.sort();
        QCOMPARE(treeOf(removed), left);
    }

  private:
    // WM_CLASS: the instance name, then the class that docks group windows by.
    QStringList windowClass(unsigned long window) {
        Display* display = XOpenDisplay(session.displayName().toLatin1().constData());
        XClassHint hint{};
        QStringList names;
        if (display != nullptr && XGetClassHint(display, window, &hint) != 0) {
            names << QString::fromLatin1(hint.res_name) << QString::fromLatin1(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        return names;
    }

    // Whether the window carries an icon of at least 16 by 16 pixels.
    bool hasIcon(unsigned long window) {
        Display* display = XOpenDisplay(session.displayName().toLatin1().constData());
        if (display == nullptr) {
            return false;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
        bool found = false;
        if (XGetWindowProperty(display, window, icon, 0, 2, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            const auto* sizes = reinterpret_cast<const unsigned long*>(data);
            found = count == 2 && sizes[0] >= 16 && sizes[1] >= 16;
            XFree(data);
        }
        XCloseDisplay(display);
        return found;
    }

    XSession session;
    QTemporaryDir base;
    QString prefix;
    QStringList manifest;
};

QTEST_GUILESS_MAIN(E2eInstall)
#include "e2e_install.moc"
