/*
 * Starts picsort in an X session and checks what a person sees at startup and what stays on disk:
 * the first picture shown, an end by termination signal, and a cancelled directory chooser. Each
 * test builds a PicsortRun with its save folders and pictures, starts it, picks the picture
 * directory or cancels the chooser, then checks the exit code and the files. The picture is one
 * flat colour, so a single pixel tells whether it is on show.
 */
#include "support/files.h"
#include "support/x_session.h"

#include <QBuffer>
#include <QTest>

namespace {

const QColor pictureColour(200, 30, 40);

QByteArray solidPicture() {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(pictureColour);
    return encodedImage(image, "PNG");
}

// The middle of the part of the picture display that the toolbar does not cover.
QPoint pictureCentre() {
    // Works out to (50 + 349, 50 + 29 + 261), that is (399, 340) on the screen.
    return {50 + (882 - 184) / 2, 50 + 29 + 522 / 2};
}

} // namespace

class E2eStartup : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { QVERIFY2(session.ready(), "Xvfb did not start"); }

    void showsTheFirstPictureAndClosesWithoutTouchingFiles() {
        PicsortRun run(session, {"keep", "later"});
        const QByteArray first = solidPicture();
        run.addPicture("a.png", first);
        // Not a picture, so it is never shown; the listing at the end proves it is left where it
        // was.
        run.addPicture("notes.txt", "not a picture");
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        const unsigned long window = run.mainWindow();
        QVERIFY(window != 0);

        const auto shown = [&] { return QColor(session.screenshot().pixel(pictureCentre())); };
        // Its result is ignored so that the QCOMPARE below reports the colour actually found.
        eventually([&] { return shown() == pictureColour; });
        QCOMPARE(shown(), pictureColour);
        keepScreenshot(session, "startup-first-picture.png");

        session.requestClose(window);
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(bytesOf(run.picturePath("a.png").toStdString()), first);
        QCOMPARE(namesIn(run.pictureDirectory().toStdString()),
                 (std::vector<std::string>{"a.png", "notes.txt"}));
        // No key was pressed, so nothing may have been filed.
        QVERIFY(namesIn(run.saveFolder("keep").toStdString()).empty());
        // The chooser's history and last folder are not kept for the next run.
        QCOMPARE(contentsBelow(run.home()).keys(),
                 (QStringList{QStringLiteral(".local"), QStringLiteral(".local/share")}));
    }

    void terminationSignalEndsInOrder() {
        PicsortRun run(session, {"keep"});
        const QByteArray picture = solidPicture();
        run.addPicture("a.png", picture);
        QVERIFY(run.start());
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));
        run.terminate();
        // A clean end by signal still exits with 0 and leaves the picture whole.
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(bytesOf(run.picturePath("a.png").toStdString()), picture);
    }

    void cancellingTheChooserShowsAMessageThenEnds() {
        PicsortRun run(session, {});
        QVERIFY(run.start());
        const unsigned long chooser = session.waitForWindow(QStringLiteral("被筛选的图片目录"));
        QVERIFY(chooser != 0);
        session.focus(chooser);
        QVERIFY(session.xdotool({"key", "Escape"}));
        const unsigned long message = session.waitForWindow(QStringLiteral("信息："));
        QVERIFY(message != 0);
        // The message holds the program open; only Return on it lets it end.
        QVERIFY(run.running());
        session.focus(message);
        QVERIFY(session.xdotool({"key", "Return"}));
        QCOMPARE(run.waitForExit(), 0);
    }

  private:
    XSession session;
};

QTEST_GUILESS_MAIN(E2eStartup)
#include "e2e_startup.moc"
