/*
 * Drives the sorting queue through the global sortState, with the fake window from WorkflowFixture
 * receiving what is shown. It covers showing pictures in turn, the progress caption, which paths
 * are read ahead, and how read-ahead bytes are kept and reused. Read-ahead runs in the background,
 * so each test calls waitForReadAheads before it looks at sortState.prefetchBytes, and every look
 * at that list goes through prefetchLock. currentIndex counts the pictures shown so far, so
 * read-ahead starts at imageList[currentIndex], the one after the picture on show.
 */
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

namespace {

// Counts calls of the exit release that releaseRunsOnceAndLateReadAheadsDropTheirBytes registers;
// that test resets it to 0 before registering.
int releases = 0;
void countRelease() {
    ++releases;
}

// The bytes read ahead for this path; null when none were.
ByteBuffer prefetched(const PathText& path) {
    std::lock_guard guard(prefetchLock());
    for (const PrefetchedPicture& picture : sortState.prefetchBytes) {
        if (picture.path == path) {
            return picture.content.bytes;
        }
    }
    return {};
}

TextList prefetchedPaths() {
    std::lock_guard guard(prefetchLock());
    TextList paths;
    for (const PrefetchedPicture& picture : sortState.prefetchBytes) {
        paths.push_back(picture.path);
    }
    // Sorted so that comparing with pathsAhead does not depend on the order in which the
    // background reads finished.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Writes p1.jpg up to p<count>.jpg, each holding "picture <i>", and queues them in that order. A
// picture's bytes then tell which file the window got.
void queuePictures(const QTemporaryDir& dir, int count) {
    for (int i = 1; i <= count; ++i) {
        const PathText path =
            pathIn(dir.path(), ("p" + QByteArray::number(i) + ".jpg").toStdString());
        writeBytes(path, QByteArray("picture ") + QByteArray::number(i));
        sortState.imageList.push_back(path);
    }
}

} // namespace

class TestSortState : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { fixture.emplace(); }
    void cleanup() { fixture.reset(); }

    void queueStepsThroughEveryPictureThenEnds() {
        QTemporaryDir dir;
        queuePictures(dir, 3);
        for (int step = 1; step <= 3; ++step) {
            showNextPicture();
            // After the step-th show, currentIndex equals step and the window's last picture is
            // that step's file.
            QCOMPARE(sortState.currentIndex, step);
            QVERIFY(pictureOnShow());
            QCOMPARE(fixture->window.pictures.back(),
                     QByteArray("picture ") + QByteArray::number(step));
        }
        // One show past the end ends the program instead of showing anything, so the window still
        // holds three pictures.
        showNextPicture();
        QVERIFY(programEnded());
        QVERIFY(!pictureOnShow());
        QCOMPARE(fixture->window.pictures.size(), std::size_t{3});
    }

    void vanishedPictureIsShownAsEmptyBytes() {
        // A queued file that no longer exists is still shown, as empty bytes, rather than skipped.
        sortState.imageList = {"/nonexistent/gone.jpg"};
        showNextPicture();
        QCOMPARE(fixture->window.pictures.size(), std::size_t{1});
        QVERIFY(fixture->window.pictures.front().isEmpty());
    }

    void captionCountsActionsAgainstPictures_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("caption");
        // The caption is [processed\total], with a backslash between the two counts.
        QTest::newRow("start") << 0 << 5 << "[0\\5]";
        QTest::newRow("three of 120") << 3 << 120 << "[3\\120]";
        QTest::newRow("last") << 5 << 5 << "[5\\5]";
    }
    void captionCountsActionsAgainstPictures() {
        QFETCH(int, done);
        QFETCH(int, total);
        sortState.processedCount = done;
        sortState.imageList.assign(static_cast<std::size_t>(total), "x.jpg");
        updateProgressCaption();
        QTEST(QString::fromStdString(fixture->window.captions.back()), "caption");
    }

    void readAheadPathLooksOnePictureAhead_data() {
        QTest::addColumn<int>("currentIndex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start") << 0 << "a";
        QTest::newRow("first") << 1 << "b";
        QTest::newRow("middle") << 2 << "c";
        // The read-ahead path is imageList[currentIndex] clamped to the last entry: with
        // currentIndex 3 of three pictures it stays on c.
        QTest::newRow("last stays on last") << 3 << "c";
    }
    void readAheadPathLooksOnePictureAhead() {
        sortState.imageList = {"a", "b", "c"};
        QFETCH(int, currentIndex);
        sortState.currentIndex = currentIndex;
        QTEST(QString::fromStdString(readAheadPath()), "expected");
    }

    void pathsAheadAreTheNextFewNearestFirst_data() {
        QTest::addColumn<int>("currentIndex");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start") << 0 << "a b c d";
        QTest::newRow("first") << 1 << "b c d e";
        // Up to four paths are given, starting at the read-ahead position. From index 4 only e and
        // f remain, and index 6 clamps to the last entry, giving just f.
        QTest::newRow("near the end") << 4 << "e f";
        QTest::newRow("last stays on last") << 6 << "f";
    }
    void pathsAheadAreTheNextFewNearestFirst() {
        sortState.imageList = {"a", "b", "c", "d", "e", "f"};
        QFETCH(int, currentIndex);
        sortState.currentIndex = currentIndex;
        QStringList paths;
        for (const PathText& path : pathsAhead()) {
            paths << QString::fromStdString(path);
        }
        QTEST(paths.join(' '), "expected");
    }

    void readAheadWithEmptyQueueReadsNothing() {
        // With an empty queue there is no path, and none of the read-ahead calls may add anything.
        QCOMPARE(readAheadPath(), PathText());
        readAhead();
        startReadAhead();
        waitForReadAheads();
        QVERIFY(prefetchedPaths().empty());
    }

    // However the keys come, only the pictures ahead of the one on show are held, each once,
    // with its own file's bytes.
    void overlappingReadAheadsHoldThePicturesAheadOnce() {
        QTemporaryDir dir;
        queuePictures(dir, 9);
        for (int i = 0; i < 50; ++i) {
            // currentIndex cycles 1, 2, 3 and ends at 2 on the fiftieth start (1 + 49 % 3). So
            // only p3 to p6 may remain held.
            sortState.currentIndex = 1 + i % 3;
            startReadAhead();
        }
        waitForReadAheads();
        TextList expected = pathsAhead();
        std::sort(expected.begin(), expected.end());
        QCOMPARE(prefetchedPaths(), expected);
        for (const PathText& path : expected) {
            QCOMPARE(prefetched(path), bytesOf(path));
        }
    }

    // The window knows the picture it decoded ahead by its buffer: an untouched file is shown
    // from the read-ahead's bytes without being read again; a changed one, or one written so
    // lately that a further write could leave its times as they are, is read anew.
    void showTakesTheReadAheadBytesOnlyWhileTheFileIsUntouched() {
        QTemporaryDir dir;
        queuePictures(dir, 3);
        // Waits past a clock tick so that p1 and p2 count as settled. p3 is then rewritten, so it
        // is fresh when it is read ahead.
        QTest::qSleep(2100);
        writeBytes(sortState.imageList[2], "picture 3, just written");
        sortState.currentIndex = 0;
        // With currentIndex 0 the read-ahead covers p1 to p4, including the just-written p3.
        startReadAhead();
        waitForReadAheads();
        const ByteBuffer ahead = prefetched(sortState.imageList[0]);
        const ReadWatch first(sortState.imageList[0]);
        QVERIFY(first.watching());
        showNextPicture();
        QCOMPARE(fixture->window.pictures.back(), QByteArray("picture 1"));
        // A shared buffer proves the shown bytes are the read-ahead's own, not a fresh read with
        // equal content.
        QVERIFY(fixture->window.pictures.back().isSharedWith(ahead));
        QVERIFY2(!first.read(), "the picture was read again for the show");

        // p2 changes after its read-ahead, so its show must read the new bytes.
        writeBytes(sortState.imageList[1], "picture X");
        showNextPicture();
        QCOMPARE(fixture->window.pictures.back(), QByteArray("picture X"));

        const ReadWatch fresh(sortState.imageList[2]);
        showNextPicture();
        QCOMPARE(fixture->window.pictures.back(), QByteArray("picture 3, just written"));
        QVERIFY2(fresh.read(), "a file written just now was trusted by its times");
    }

    void releaseRunsOnceAndLateReadAheadsDropTheirBytes() {
        releases = 0;
        registerExitRelease(countRelease);
        QTemporaryDir dir;
        queuePictures(dir, 1);
        // The second call must not run the registered release again.
        endProgram();
        endProgram();
        QCOMPARE(releases, 1);
        QVERIFY(sortState.imageList.empty());
        QCOMPARE(readAheadPath(), PathText());
        sortState.imageList = {pathIn(dir.path(), "p1.jpg")};
        // A read-ahead started after the end keeps nothing, even for a file that has been queued
        // again.
        startReadAhead();
        waitForReadAheads();
        QVERIFY(prefetchedPaths().empty());
    }

  private:
    std::optional<WorkflowFixture> fixture;
};

QTEST_GUILESS_MAIN(TestSortState)
#include "test_sort_state.moc"
