#include "support/files.h"
#include "support/wayland_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

namespace {

const QString chooserName = QStringLiteral("被筛选的图片目录");
const QString messageName = QStringLiteral("信息：");
const QString lockedFolder = QStringLiteral("f3");

// One colour each, so that a pixel of the screen tells which picture is on show.
const std::vector<QRgb> colours{0xd02020, 0x20a040, 0x2040d0, 0xe0c020,
                                0x9020b0, 0x20c0c0, 0xe07020, 0x808080};

QString pictureName(std::size_t position) {
    return QStringLiteral("p%1.png").arg(position + 1);
}

bool nearly(QRgb actual, QRgb expected) {
    return std::abs(qRed(actual) - qRed(expected)) <= 3 &&
           std::abs(qGreen(actual) - qGreen(expected)) <= 3 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 3;
}

void keepScreenshot(const QImage& screen, const QString& name) {
    const QString folder = qEnvironmentVariable("PICSORT_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    QVERIFY2(screen.save(path), qPrintable(path));
    qInfo("screenshot: %s", qPrintable(path));
}

} // namespace

// The keypad on a real Wayland compositor, where Qt reports a keypad digit without its keypad
// flag and the keys can only be heard while picsort's window has the focus.
class E2eWaylandKeys : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        if (!session.ready()) {
            QSKIP(qPrintable(session.failure()));
        }
    }

    void keypadSortsInANativeWaylandWindow() {
        QElapsedTimer whole;
        whole.start();
        const QString app = session.folder() + "/app";
        const QString saveRoot = app + "/保存文件夹";
        const QString pictures = session.folder() + "/pictures";
        const QString trash = session.folder() + "/.local/share/Trash/files";
        for (const QString& folder : {QStringLiteral("f1"), QStringLiteral("f2"), lockedFolder}) {
            QVERIFY(QDir().mkpath(saveRoot + "/" + folder));
        }
        QVERIFY(QDir().mkpath(pictures));
        QVERIFY(QDir().mkpath(session.folder() + "/.local/share"));
        QVERIFY(QFile::copy(QStringLiteral(PICSORT_EXECUTABLE), app + "/picsort"));
        std::vector<QByteArray> bytes;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(colours[i]);
            bytes.push_back(encodedImage(picture, "PNG"));
            writeBytes((pictures + "/" + pictureName(i)).toStdString(), bytes.back());
        }
        session.handOver();
        // Filing into it fails for the session's user, who is no root.
        QVERIFY(QFile::setPermissions(saveRoot + "/" + lockedFolder,
                                      QFile::ReadOwner | QFile::ExeOwner));

        QProcess picsort;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), session.folder() + "/.local/share");
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), session.folder() + "/.config");
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), session.folder() + "/.cache");
        session.start(picsort, app + "/picsort", {}, environment);
        QVERIFY(picsort.waitForStarted(10000));
        // A failed check leaves the program running: it ends before the compositor does.
        const auto stop = qScopeGuard([&] {
            picsort.kill();
            picsort.waitForFinished(5000);
        });
        const auto present = [&](std::size_t i) {
            return QFile::exists(pictures + "/" + pictureName(i));
        };
        // The window of this caption shows the picture of this colour, within twenty seconds.
        const auto shows = [&](const QString& caption, std::size_t picture) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 20000) {
                const QJsonObject window = session.waitForWindow(caption, 100);
                if (!window.isEmpty()) {
                    const QRect place = session.devicePlace(window);
                    const QPoint probe =
                        place.topLeft() + QPoint(place.width() * 2 / 5, place.height() * 11 / 20);
                    if (nearly(session.screenshot().pixel(probe), colours[picture])) {
                        return true;
                    }
                }
                QTest::qWait(50);
            }
            keepScreenshot(session.screenshot(), QStringLiteral("wayland-unexpected.png"));
            qInfo("windows: %s", QJsonDocument(session.tree()).toJson().constData());
            return false;
        };
        // Nothing changed: the caption stays and the picture on show stays where it is. The keys
        // act in their order, so a key that acted late shows in the pictures' places at the end.
        const auto restsOn = [&](const QString& caption, std::size_t picture) {
            return session.windowExists(caption) && present(picture) &&
                   !QFile::exists(trash + "/" + pictureName(picture));
        };
        const auto caption = [](int done) { return QStringLiteral("[%1\\8]").arg(done); };

        // On a busy machine the first keys after wtype's keymap can go missing. The chooser
        // refuses a path that lost its start with a message of its own title; Return closes
        // that, and the path is typed anew over the one before.
        const auto choose = [&](const QString& directory) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                if (!session.type(
                        {"-M", "ctrl", "-k", "a", "-m", "ctrl", directory, "-k", "Return"})) {
                    return false;
                }
                eventually([&] { return session.windowsNamed(chooserName) != 1; });
                if (session.windowsNamed(chooserName) == 0) {
                    return true;
                }
                qInfo("the chooser refused the path as it arrived; typing it anew");
                session.type({"-k", "Return"});
                eventually([&] { return session.windowsNamed(chooserName) == 1; });
            }
            return false;
        };

        QVERIFY2(session.waitForFocus(chooserName), qPrintable(picsort.readAll()));
        QVERIFY(choose(pictures));
        QVERIFY(shows(QStringLiteral("picsort"), 0));
        const qint64 msToFirstPicture = whole.elapsed();
        keepScreenshot(session.screenshot(), QStringLiteral("wayland-scale1.png"));

        QVERIFY(session.type({"-k", "KP_1"}));
        QVERIFY(shows(caption(1), 1));
        QVERIFY(session.type({"-k", "1"})); // the digit above the letters files nothing
        QVERIFY(restsOn(caption(1), 1));
        QVERIFY(session.type({"-P", "Control_L", "-k", "KP_2", "-p", "Control_L"}));
        QVERIFY(restsOn(caption(1), 1));
        // Ctrl as the keyboard's state alone, as when it was held before the window had the focus.
        QVERIFY(session.type({"-M", "ctrl", "-k", "KP_2", "-m", "ctrl"}));
        QVERIFY(restsOn(caption(1), 1));
        QVERIFY(session.type({"-k", "KP_2"}));
        QVERIFY(shows(caption(2), 2));
        QVERIFY(session.type({"-k", "Return"}));
        QVERIFY(shows(caption(3), 3));

        // A picture that cannot be filed stays where it is and the next one comes; Enter closes
        // the report, and the next picture must not take that Enter.
        const auto failAndCloseTheReport = [&](const QString& shot) {
            if (!session.type({"-k", "KP_3"}) || !session.waitForFocus(messageName)) {
                return false;
            }
            keepScreenshot(session.screenshot(), shot);
            return session.type({"-k", "Return"}) &&
                   eventually([&] { return !session.windowExists(messageName); });
        };
        QVERIFY(failAndCloseTheReport(QStringLiteral("wayland-report-scale1.png")));
        QVERIFY(restsOn(caption(4), 4));
        QVERIFY(shows(caption(4), 4));
        QVERIFY(present(3));

        QVERIFY(session.command(QStringLiteral("output HEADLESS-1 scale 2")));
        QVERIFY(shows(caption(4), 4));
        keepScreenshot(session.screenshot(), QStringLiteral("wayland-scale2.png"));
        QVERIFY(session.type({"-k", "KP_1"}));
        QVERIFY(shows(caption(5), 5));
        QVERIFY(
            session.command(QStringLiteral("[pid=%1] floating enable, resize set 500 px 380 px, "
                                           "move position 20 px 20 px")
                                .arg(picsort.processId())));
        QVERIFY(shows(caption(5), 5));
        keepScreenshot(session.screenshot(), QStringLiteral("wayland-scale2-resized.png"));
        QVERIFY(session.type({"-k", "KP_Enter"}));
        QVERIFY(shows(caption(6), 6));
        QVERIFY(failAndCloseTheReport(QStringLiteral("wayland-report-scale2.png")));
        QVERIFY(restsOn(caption(7), 7));
        QVERIFY(shows(caption(7), 7));
        QVERIFY(session.type({"-k", "KP_2"}));
        QVERIFY(picsort.waitForFinished(10000));
        QCOMPARE(picsort.exitStatus(), QProcess::NormalExit);
        QCOMPARE(picsort.exitCode(), 0);
        qInfo("first picture %lld ms after the test began, whole run %lld ms", msToFirstPicture,
              whole.elapsed());

        const auto names = [](const QString& folder) { return namesIn(folder.toStdString()); };
        using Names = std::vector<std::string>;
        QCOMPARE(names(pictures), (Names{"p4.png", "p7.png"}));
        QCOMPARE(names(saveRoot + "/f1"), (Names{"p1.png", "p5.png"}));
        QCOMPARE(names(saveRoot + "/f2"), (Names{"p2.png", "p8.png"}));
        QCOMPARE(names(saveRoot + "/" + lockedFolder), Names{});
        QCOMPARE(names(trash), (Names{"p3.png", "p6.png"}));
        for (const auto& [folder, position] :
             std::vector<std::pair<QString, std::size_t>>{{saveRoot + "/f1", 0},
                                                          {saveRoot + "/f2", 1},
                                                          {trash, 2},
                                                          {pictures, 3},
                                                          {saveRoot + "/f1", 4},
                                                          {trash, 5},
                                                          {pictures, 6},
                                                          {saveRoot + "/f2", 7}}) {
            QCOMPARE(bytesOf((folder + "/" + pictureName(position)).toStdString()),
                     bytes[position]);
        }
    }

  private:
    WaylandSession session;
};

QTEST_GUILESS_MAIN(E2eWaylandKeys)
#include "e2e_wayland_keys.moc"
