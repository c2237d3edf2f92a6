/*
 * Tests the main window: its control names, texts, nesting and fixed layout at several window
 * sizes, the picture's context menu and delete paths, and decoding pictures ahead for the screen's
 * pixels after resizes and screen moves. Tests that drive sorting build a WorkflowFixture, install
 * the window with setWindowOperations and queue files in the shared sortState before
 * showNextPicture. Decode-ahead tests turn the read-ahead listener on and set it back to null at
 * the end, so later tests do not decode ahead.
 */
#include "files/wide_text.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/shown_text.h"
#include "ui/decode_ahead.h"
#include "ui/folder_toolbar.h"
#include "ui/main_window.h"
#include "ui/picture_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// Registers ControlPlaces with Qt's meta-type system.
Q_DECLARE_METATYPE(ControlPlaces)

namespace {

// Control rectangles for a window of the given size: the picture starts below a 29-pixel strip and
// is 30 pixels shorter than the window; the function box and toolbar are 184 wide. At 882 by 552
// the picture is 522 high, the delete and undo buttons sit at x 570, and the small picture at 566,
// 347.
ControlPlaces expectedPlaces(int width, int height) {
    const int pictureHeight = height - 30;
    return {QRect(0, 29, width, pictureHeight),
            QRect(width - 184, 30, 184, pictureHeight),
            QRect(0, 0, 184, pictureHeight),
            QRect(width - 120 - 8 - 184, 8, 120, 67),
            QRect(width - 120 - 8 - 184, 80, 120, 67),
            QRect(width - 128 - 184 - 4, pictureHeight - 171 - 4, 128, 171)};
}

// Compared one field at a time so a failure names the control that moved.
void comparePlaces(const ControlPlaces& actual, const ControlPlaces& expected) {
    QCOMPARE(actual.picture, expected.picture);
    QCOMPARE(actual.functionBox, expected.functionBox);
    QCOMPARE(actual.toolbar, expected.toolbar);
    QCOMPARE(actual.deleteButton, expected.deleteButton);
    QCOMPARE(actual.undoButton, expected.undoButton);
    QCOMPARE(actual.smallPicture, expected.smallPicture);
}

// Finds a child by object name; a missing control ends the run at once with its name.
template <typename Widget> Widget* control(const MainWindow& window, const char* name) {
    auto* found = window.findChild<Widget*>(QString::fromUtf8(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

// Two small files queued in a folder of the test's, the first on show.
void queueAndShowTwoPictures(const QTemporaryDir& pictures) {
    // Each file's content is its own name, so the two differ.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        writeBytes(pathIn(pictures.path(), name), name);
        sortState.imageList.push_back(pathIn(pictures.path(), name));
    }
    // Shows a.jpg, the first in the queue.
    showNextPicture();
}

// Photos large enough for the filter to reduce, queued in a folder of the test's.
std::vector<QByteArray> queuePhotos(const QTemporaryDir& folder, int count) {
    std::vector<QByteArray> photos;
    for (int seed = 1; seed <= count; ++seed) {
        const PathText path =
            pathIn(folder.path(), QStringLiteral("p%1.jpg").arg(seed).toStdString());
        // Each photo gets its own seed so the photos differ in bytes, and the test can tell which
        // one a decoded-ahead entry is for.
        photos.push_back(pictureBytes("JPG", 1600, 1200, seed));
        writeBytes(path, photos.back());
        sortState.imageList.push_back(path);
    }
    // Bytes in queue order, so index 1 is the picture after the first shown.
    return photos;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void controlsHaveTheirNamesTextsAndNesting() {
        MainWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("窗口"));
        // The window opens at a fixed place and size, with no title before any progress is shown.
        QCOMPARE(window.geometry(), QRect(50, 50, 882, 552));
        QVERIFY(window.windowTitle().isEmpty());
        QCOMPARE(control<QPushButton>(window, "按钮EX1")->text(), QStringLiteral("删除"));
        QCOMPARE(control<QPushButton>(window, "按钮EX3")->text(), QStringLiteral("撤销"));
        QCOMPARE(control<QCheckBox>(window, "选择框EX1")->text(), QStringLiteral("选择框EX"));
        auto* picture = control<PictureView>(window, "图片显示框");
        QCOMPARE(control<QPushButton>(window, "按钮EX1")->parentWidget(), picture);
        QCOMPARE(control<PictureView>(window, "图片显示框1")->parentWidget(), picture);
        auto* hidden = control<QPushButton>(window, "按钮EX2");
        // Not shown, yet placed at a fixed spot.
        QCOMPARE(hidden->geometry(), QRect(632, 32, 56, 32));
        QCOMPARE(control<QWidget>(window, "工具条EX")->parentWidget(),
                 control<QWidget>(window, "功能框"));
        QCOMPARE(static_cast<FrameStrip*>(control<QWidget>(window, "窗口EX1"))->title(),
                 MainWindow::toolName);
    }

    void layoutFollowsTheWindowSize_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("size it opens with") << QSize(882, 552);
        QTest::newRow("larger") << QSize(1200, 800);
        QTest::newRow("smaller") << QSize(400, 300);
    }
    void layoutFollowsTheWindowSize() {
        QFETCH(QSize, size);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Before any resize, the layout must match the opening size.
        comparePlaces(window.places(), expectedPlaces(882, 552));
        // Resizing to the same size a second time must leave the same places.
        for (int twice = 0; twice < 2; ++twice) {
            window.resize(size);
            QTRY_COMPARE(window.size(), size);
            comparePlaces(window.places(), expectedPlaces(size.width(), size.height()));
        }
    }

    void aWindowLowerThanTheStripPassesNegativeHeightsOn() {
        MainWindow window;
        // Height 20 is less than the 30-pixel strip: 20 - 30 gives -10, and the small picture's
        // top is -10 - 171 - 4 = -185.
        const ControlPlaces places = placesForSize(window.places(), 300, 20);
        QCOMPARE(places.picture.height(), -10);
        QCOMPARE(places.functionBox.height(), -10);
        QCOMPARE(places.toolbar.height(), -10);
        QCOMPARE(places.smallPicture.top(), -10 - 171 - 4);
        window.show();
        // The window itself must also take a size that small.
        window.resize(40, 10);
        QTRY_COMPARE(window.size(), QSize(40, 10));
    }

    void contextMenuOffersDeleteBesideTheCursor() {
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The menu is placed three pixels right of and below the point it is asked for.
        QCOMPARE(menuPositionFor(QPoint(100, 200)), QPoint(103, 203));

        auto* picture = control<PictureView>(window, "图片显示框");
        QCursor::setPos(window.mapToGlobal(QPoint(300, 300)));
        // The picture starts 29 pixels down, so the window's point 300, 300 is 300, 271 in the
        // picture.
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(300, 271),
                                  window.mapToGlobal(QPoint(300, 300)));
        QCoreApplication::sendEvent(picture, &request);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        // The menu opens beside the cursor, not at the event's point.
        QCOMPARE(menu->pos(), QCursor::pos() + QPoint(3, 3));
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().front()->text(), QStringLiteral("删除"));
        menu->close();
    }

    void deleteButtonAndMenuItemBothDeleteThePictureOnShow() {
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        QTemporaryDir dir;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
            writeBytes(pathIn(dir.path(), name), name);
            sortState.imageList.push_back(pathIn(dir.path(), name));
        }
        showNextPicture();
        QTest::mouseClick(control<QPushButton>(window, "按钮EX1"), Qt::LeftButton);
        // One delete by the button and one by the menu item: two requests, two processed.
        window.pictureMenu()->actions().front()->trigger();
        QCOMPARE(fixture.shell.requests.size(), std::size_t{2});
        QCOMPARE(fixture.shell.requests[0].operation, FO_DELETE);
        QCOMPARE(sortState.processedCount, 2);
        // The index stands at 3 after two deletes, and the title shows 2 of the 3 queued.
        QCOMPARE(sortState.currentIndex, 3);
        QCOMPARE(window.windowTitle(), QStringLiteral("[2\\3]"));
    }

    void ampersandInAFolderNameIsShownAndNoAltKeyFiles() {
        WorkflowFixture fixture;
        QTemporaryDir root;
        makeFolder(pathIn(root.path(), "Tom&Jerry"));
        MainWindow window;
        setWindowOperations(&window);
        fillFolderToolbar(*window.toolbar(), root.path().toStdString());
        QTemporaryDir pictures;
        queueAndShowTwoPictures(pictures);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Letters from the folder name and the delete button's mnemonic must not click anything.
        for (const Qt::Key letter : {Qt::Key_J, Qt::Key_T, Qt::Key_D}) {
            QTest::keyClick(&window, letter, Qt::AltModifier);
        }
        QTest::qWait(300); // a button's mnemonic clicks it 100 ms after the key
        QVERIFY(fixture.shell.requests.empty());
        QCOMPARE(sortState.processedCount, 0);
        // The ampersand is shown as itself, after the button's number.
        QCOMPARE(shownText(window.toolbar()->button(0)), QStringLiteral("1.Tom&Jerry"));
    }

    void pictureMenuTakesNoKeyThatWouldDelete() {
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        QTemporaryDir pictures;
        queueAndShowTwoPictures(pictures);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Enter is the sorting key of its own: its release deletes once, wherever the focus is.
        const QPointer<QMenu> menu = window.pictureMenu();
        menu->popup(window.mapToGlobal(QPoint(300, 300)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->setActiveAction(menu->actions().front());
        // None of these keys may trigger the active delete item.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select}) {
            QVERIFY(menu != nullptr);
            QTest::keyClick(menu, key);
        }
        QVERIFY(fixture.shell.requests.empty());
        QVERIFY(menu != nullptr);
        menu->close();
    }

    // The screen's pixels change with the window's size, and with its move to a screen of
    // another scale: both the picture on show and the one ahead are decoded for them again,
    // also when a key shows the next picture before the move has rested.
    void nextPictureIsDecodedAheadForTheScreenPixelsAtRest_data() {
        QTest::addColumn<bool>("toAnotherScreen");
        QTest::addColumn<bool>("keyBeforeRest");
        QTest::newRow("the window is resized") << false << false;
        QTest::newRow("the window moves to a screen of another scale") << true << false;
        QTest::newRow("a key comes before the move rests") << true << true;
    }
    void nextPictureIsDecodedAheadForTheScreenPixelsAtRest() {
        QFETCH(bool, toAnotherScreen);
        QFETCH(bool, keyBeforeRest);
        const QList<QScreen*> screens = QGuiApplication::screens();
        // The screen move needs a second screen of a different scale; without it those rows skip.
        if (toAnotherScreen && (screens.size() < 2 ||
                                screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())) {
            QSKIP("needs two screens of different scales: test_main_window_two_screens");
        }
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        setReadAheadListener(decodeAhead);
        QTemporaryDir dir;
        const std::vector<QByteArray> photos = queuePhotos(dir, 3);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showNextPicture();
        startReadAhead();
        waitForReadAheads();
        auto* picture = control<PictureView>(window, "图片显示框");
        // The picture's size in device pixels before the change, to see the change take effect.
        const QSize before = picture->deviceBox();

        QSignalSpy refitted(picture, &PictureView::refittedToNewSize);
        if (toAnotherScreen) {
            window.windowHandle()->setScreen(screens[1]);
            window.move(screens[1]->geometry().topLeft());
        } else {
            window.resize(1400, 1000);
        }
        if (keyBeforeRest) {
            // Lets the resize or move events arrive before the next picture is shown.
            QCoreApplication::processEvents();
            showNextPicture();
            startReadAhead();
        } else {
            QVERIFY(refitted.wait());
        }
        // A move may come as more than one change (the screen, then the place), each refitting
        // the picture: it must fit the last.
        const auto fitsTheBox = [&] {
            return picture->image().size() ==
                   QSize(1600, 1200).scaled(picture->deviceBox(), Qt::KeepAspectRatio);
        };
        // Up to a minute, since a move may refit more than once before the last fit.
        QTRY_VERIFY_WITH_TIMEOUT(picture->deviceBox() != before && fitsTheBox(), 60000);
        waitForReadAheads();
        // After a key the picture ahead is the third photo; otherwise the second. It must have
        // been decoded for the new box.
        QVERIFY(takeDecodedAhead(photos[keyBeforeRest ? 2 : 1], picture->deviceBox()));
        setReadAheadListener(nullptr);
    }

    // A burst of keys faster than a decode finds every picture decoded ahead: after a key, all
    // of the pictures ahead are ready, not only the next.
    void theNextPicturesAreAllDecodedAheadForABurst() {
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        setReadAheadListener(decodeAhead);
        QTemporaryDir dir;
        // Two more photos than picturesAhead: the one on show, every one ahead, and one beyond.
        const std::vector<QByteArray> photos = queuePhotos(dir, picturesAhead + 2);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showNextPicture();
        startReadAhead();
        waitForReadAheads();
        const QSize box = control<PictureView>(window, "图片显示框")->deviceBox();
        for (std::size_t ahead = 1; ahead <= static_cast<std::size_t>(picturesAhead); ++ahead) {
            bool waited = false;
            // Each picture ahead must be ready for this box without waiting for a decode.
            QVERIFY2(takeDecodedAhead(photos[ahead], box, &waited) && !waited,
                     qPrintable(QStringLiteral("picture %1 ahead").arg(ahead)));
        }
        setReadAheadListener(nullptr);
    }

    // A resize that has not rested yet, and then needs no decode any more.
    void aPictureDecodedForTheSizeAtRestIsNotDecodedAgain_data() {
        QTest::addColumn<bool>("keyMeanwhile");
        QTest::newRow("a key shows the next picture for the new size") << true;
        QTest::newRow("the window is put back to its size") << false;
    }
    void aPictureDecodedForTheSizeAtRestIsNotDecodedAgain() {
        QFETCH(bool, keyMeanwhile);
        WorkflowFixture fixture;
        MainWindow window;
        setWindowOperations(&window);
        QTemporaryDir dir;
        // The photos are big enough that fitting them to the box reduces them.
        queuePhotos(dir, 3);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        showNextPicture();
        auto* picture = control<PictureView>(window, "图片显示框");
        const QSize opened = window.size();
        QSignalSpy refitted(picture, &PictureView::refittedToNewSize);

        window.resize(1400, 1000);
        if (keyMeanwhile) {
            showNextPicture();
        } else {
            window.resize(opened);
        }
        // The picture on show already fits the final box, whichever path the row took.
        QCOMPARE(picture->image().size(),
                 QSize(1600, 1200).scaled(picture->deviceBox(), Qt::KeepAspectRatio));
        QTest::qWait(300);
        // No refit may follow within 300 ms, since nothing needs decoding again.
        QCOMPARE(refitted.count(), 0);
        waitForReadAheads();
    }

    void windowOperationsReachTheirControls() {
        MainWindow window;
        auto* frame = static_cast<FrameStrip*>(control<QWidget>(window, "窗口EX1"));
        window.showProgress("[3\\120]");
        QCOMPARE(window.windowTitle(), QStringLiteral("[3\\120]"));
        // Progress goes to both the window title and the frame strip's title.
        QCOMPARE(frame->title(), QStringLiteral("[3\\120]"));

        auto* marker = control<QCheckBox>(window, "选择框EX1");
        window.clearMarker();
        QVERIFY(!marker->isChecked());
        marker->setChecked(true);
        // Clearing works whether or not the box was checked.
        window.clearMarker();
        QVERIFY(!marker->isChecked());

        window.showStatus(wideTextOfLabel("修改文件失败，请提升权限后重试。"));
        QCOMPARE(frame->status(), QStringLiteral("修改文件失败，请提升权限后重试。"));
        window.showStatus(wideTextOfLabel("无法移回“<b>x</b>.jpg”"));
        // Markup in a status is shown as literal text, not rendered.
        QCOMPARE(shownText(frame->findChild<QLabel*>(QStringLiteral("status"))),
                 QStringLiteral("无法移回“<b>x</b>.jpg”"));

        auto* picture = control<PictureView>(window, "图片显示框");
        window.showPicture(pictureBytes("PNG"));
        QVERIFY(!picture->image().isNull());
        window.showPicture({});
        // Empty picture bytes show the placeholder.
        QVERIFY(picture->showsPlaceholder());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
