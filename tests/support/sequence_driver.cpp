/*
 * Drives the program through a random sequence and checks it against state_.model. start chooses
 * the picture directory, checks the queue against the model's pictures and shows the first one.
 * Each step either lets OutsideChanges alter the folders or files, deletes or undoes. It asks the
 * model first what should happen, then compares what the person was told, the processed count and
 * whether the program ended. compareWindow checks the window's bytes, pixels and caption against
 * the model.
 */
#include "sequence_driver.h"

#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "ui/picture_decode.h"

#include <QTest>
#include <algorithm>

void Sequence::start(FakeDialogs& dialogs) {
    dialogs.chosenFolder = state_.model.pictureDirectory;
    choosePictureDirectory();
    for (const PathText& path : sortState.imageList) {
        // Queue names are paths with the directory and its slash cut off: "/p/a.jpg" under "/p"
        // gives "a.jpg".
        state_.model.queue.push_back(path.substr(state_.model.pictureDirectory.size() + 1));
    }
    std::vector<std::string> expected;
    for (const auto& [name, entry] : state_.model.pictures().entries) {
        if (entry.kind == Kind::file &&
            std::count(acceptedExtensions.begin(), acceptedExtensions.end(), extensionPart(name)) !=
                0) {
            expected.push_back(name);
        }
    }
    std::vector<std::string> queued = state_.model.queue;
    // Only the contents are compared, so the program may queue in any order.
    std::sort(queued.begin(), queued.end());
    QVERIFY2(queued == expected, "the queue is not the pictures of the picture directory");
    state_.log("queue:");
    for (const std::string& name : state_.model.queue) {
        state_.log("  " + printable(name).toStdString());
    }
    state_.model.showNext();
    // As the window does once the first picture is on show.
    startReadAhead();
}

void Sequence::step(const FakeDialogs& dialogs, const RecordingWindow& window) {
    // Messages and status lines are counted together. The step must add some exactly when the
    // model expects the person to be told.
    const qsizetype toldBefore = dialogs.messages.size() + window.statuses;
    // Three times in ten, while the program runs, the step is an outside change and nothing is
    // checked.
    if (!state_.model.ended && chance(state_.random, 0.3)) {
        // A read-ahead under way meanwhile, as after the window was resized.
        if (chance(state_.random, 0.5)) {
            startReadAhead();
        }
        outside_.makeOne();
        return;
    }
    // 0 to 4 file, 5 to 7 delete, and the rest undo.
    const std::size_t choice = pick(state_.random, 10);
    bool expectTold = false;
    state_.model.refusalTold = false;
    if (choice < 5) {
        const std::size_t position = pick(state_.random, state_.model.saveFolders.size() + 1);
        state_.log("file:" + std::to_string(position) + " " + shownName());
        // The model is asked before the program acts, so it works from the same state the program
        // starts from.
        expectTold = state_.model.file(position);
        filePicture(static_cast<int>(position));
        readAheadAsTheKeysDo();
        // Now and then the next key is an undo while the copy may still be under way.
        if (!state_.model.ended && chance(state_.random, 0.2)) {
            state_.log("undo at once");
            // expectTold stays true if either the filing or the undo must tell the person.
            expectTold = state_.model.undo() || expectTold;
            undoLastAction();
        }
        finishFilings();
    } else if (choice < 8) {
        state_.log("delete " + shownName());
        expectTold = state_.model.remove();
        deletePicture();
        readAheadAsTheKeysDo();
    } else {
        state_.log("undo");
        expectTold = state_.model.undo();
        undoLastAction();
    }
    const qsizetype toldAfter = dialogs.messages.size() + window.statuses;
    QVERIFY2((toldAfter > toldBefore) == expectTold,
             expectTold ? "the person was not told" : "the person was told of nothing");
    if (state_.model.refusalTold) {
        QVERIFY(!dialogs.messages.isEmpty());
        QVERIFY2(dialogs.messages.back().contains(QStringLiteral("不接受")),
                 qPrintable(dialogs.messages.back()));
    }
    QCOMPARE(sortState.processedCount, state_.model.processed);
    QCOMPARE(programEnded(), state_.model.ended);
}

void Sequence::compareWindow(const RecordingWindow& window) const {
    QCOMPARE(window.shows, state_.model.shows);
    QVERIFY2(window.lastPicture == state_.model.shownBytes,
             "the window was given other bytes than the file's");
    const QImage expected = decodeFitted(state_.model.shownBytes, window.view().deviceBox());
    QVERIFY2(window.view().image() == expected, "the window shows other pixels than the file's");
    if (state_.model.caption.empty()) {
        QVERIFY(window.captions.empty());
    } else {
        QVERIFY(!window.captions.empty());
        QCOMPARE(window.captions.back(), state_.model.caption);
        QCOMPARE(window.windowTitle().toStdString(), state_.model.caption);
    }
}

std::string Sequence::shownName() const {
    // Empty once the program has ended, since no picture is on show then.
    return state_.model.ended ? std::string()
                              : printable(state_.model.queue[state_.model.shown - 1]).toStdString();
}

void Sequence::readAheadAsTheKeysDo() {
    // Skipped after the program ended, when there is nothing left to read ahead.
    if (!programEnded()) {
        startReadAhead();
    }
}
