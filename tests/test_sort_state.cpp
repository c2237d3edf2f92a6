#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "support/fakes.h"
#include "support/files.h"

#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

int releases = 0;
void countRelease() {
    ++releases;
}

ByteBuffer prefetched() {
    std::lock_guard guard(prefetchLock());
    return sortState.prefetchBytes;
}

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
            QCOMPARE(sortState.currentIndex, step);
            QVERIFY(pictureOnShow());
            QCOMPARE(fixture->window.pictures.back(),
                     QByteArray("picture ") + QByteArray::number(step));
        }
        showNextPicture();
        QVERIFY(programEnded());
        QVERIFY(!pictureOnShow());
        QCOMPARE(fixture->window.pictures.size(), std::size_t{3});
    }

    void vanishedPictureIsShownAsEmptyBytes() {
        sortState.imageList = {"/nonexistent/gone.jpg"};
        showNextPicture();
        QCOMPARE(fixture->window.pictures.size(), std::size_t{1});
        QVERIFY(fixture->window.pictures.front().isEmpty());
    }

    void captionCountsActionsAgainstPictures_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("caption");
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
        QTest::newRow("last stays on last") << 3 << "c";
    }
    void readAheadPathLooksOnePictureAhead() {
        sortState.imageList = {"a", "b", "c"};
        QFETCH(int, currentIndex);
        sortState.currentIndex = currentIndex;
        QTEST(QString::fromStdString(readAheadPath()), "expected");
    }

    void readAheadWithEmptyQueueReadsNothing() {
        QCOMPARE(readAheadPath(), PathText());
        readAhead();
        QVERIFY(prefetched().isEmpty());
    }

    void overlappingReadAheadsLeaveOnePicturesBytes() {
        QTemporaryDir dir;
        queuePictures(dir, 3);
        readAhead();
        QCOMPARE(prefetched(), QByteArray("picture 1"));
        for (int i = 0; i < 50; ++i) {
            sortState.currentIndex = 1 + i % 2;
            startReadAhead();
        }
        waitForReadAheads();
        QVERIFY(prefetched() == "picture 2" || prefetched() == "picture 3");
    }

    // The window knows the picture it decoded ahead by its buffer; a changed file must never
    // be handed over as the read-ahead's bytes.
    void showSharesTheReadAheadBytesOnlyWhileTheFileIsUnchanged() {
        QTemporaryDir dir;
        queuePictures(dir, 3);
        readAhead();
        showNextPicture();
        QCOMPARE(fixture->window.pictures.back(), QByteArray("picture 1"));
        QVERIFY(fixture->window.pictures.back().isSharedWith(prefetched()));
        readAhead();
        writeBytes(sortState.imageList[1], "picture X");
        showNextPicture();
        QCOMPARE(fixture->window.pictures.back(), QByteArray("picture X"));
        QVERIFY(!fixture->window.pictures.back().isSharedWith(prefetched()));
    }

    void releaseRunsOnceAndLateReadAheadsDropTheirBytes() {
        releases = 0;
        registerExitRelease(countRelease);
        QTemporaryDir dir;
        queuePictures(dir, 1);
        endProgram();
        endProgram();
        QCOMPARE(releases, 1);
        QVERIFY(sortState.imageList.empty());
        QCOMPARE(readAheadPath(), PathText());
        sortState.imageList = {pathIn(dir.path(), "p1.jpg")};
        startReadAhead();
        waitForReadAheads();
        QVERIFY(prefetched().isEmpty());
    }

  private:
    std::optional<WorkflowFixture> fixture;
};

QTEST_GUILESS_MAIN(TestSortState)
#include "test_sort_state.moc"
