// Random sequences of actions, in random folder arrangements, each step checked against a small
// model of where every picture must be. The model is written from what a person expects of the
// tool, not from the code: a picture is filed under the first name not taken, deleted into the
// trash, and brought back by undo; a file that is no longer the picture on show is left alone.
//
// Every sequence draws where its folders lie: the home file system, memory, a second Linux disk,
// a camera card (exFAT, FAT), a Windows disk (NTFS) or a network share, each mounted once for the
// whole run (FAT afresh after each sequence that used it, see wearsOut in
// support/sequence_places.cpp). What each one allows (case, names, modes, times, a trash) is asked
// of it, not known by its name. The program runs with its real window (offscreen) and its
// read-ahead.
//
//   PICSORT_SEQUENCES=N      how many sequences (default 300)
//   PICSORT_SEQUENCE_SEED=S  the first sequence's seed (default 1); a failure names its seed,
//                            and PICSORT_SEQUENCES=1 PICSORT_SEQUENCE_SEED=<seed> replays it.
//   PICSORT_SEQUENCE_MEDIA   the media drawn besides the home file system, as kinds of
//                            tests/support/media.h separated by spaces (default: all)
#include "files/linux_file_shell.h"
#include "files/shell_file_operation.h"
#include "sorting/sort_state.h"
#include "sorting/window_operations.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/media.h"
#include "support/private_mounts.h"
#include "support/sequence_driver.h"
#include "support/sequence_model.h"
#include "support/sequence_places.h"
#include "ui/decode_ahead.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// What the sequences with the picture directory on one file system came to.
struct Tally {
    int sequences = 0;
    int steps = 0;
    int lost = 0;
    int differences = 0;
};

} // namespace

class TestActionSequences : public QObject {
    Q_OBJECT
  public:
    TestActionSequences(const QString& homeBase, const PathText& homeLink)
        : homeBase_(homeBase), homeLink_(homeLink) {}

  private Q_SLOTS:
    void initTestCase() {
        setReadAheadListener(decodeAhead);
        places_.addHomeFileSystem(homeBase_.toStdString());
        QCOMPARE(symlink(places_.all()[homePlace].home.c_str(), homeLink_.c_str()), 0);
        if (!enterPrivateMountNamespace()) {
            qInfo("random action sequences on the home file system only: mounting "
                  "the others "
                  "needs root and a mount namespace of the test's own");
            return;
        }
        places_.mount(
            qEnvironmentVariable("PICSORT_SEQUENCE_MEDIA", mediumKinds().join(' ')).split(' '));
    }

    void randomSequencesActOnlyOnThePictureOnShow() {
        const int count = qEnvironmentVariableIsSet("PICSORT_SEQUENCES")
                              ? qEnvironmentVariableIntValue("PICSORT_SEQUENCES")
                              : 300;
        const unsigned first =
            qEnvironmentVariableIsSet("PICSORT_SEQUENCE_SEED")
                ? static_cast<unsigned>(qEnvironmentVariableIntValue("PICSORT_SEQUENCE_SEED"))
                : 1u;
        for (const Place& place : places_.all()) {
            qInfo("%s: names %s, modes %s, times to %ld ns, %s", qPrintable(place.name),
                  place.caseBlind ? "blind to case" : "in their case",
                  place.keepsModes ? "kept" : "not kept", place.timeTolerance,
                  place.keepsTrash ? "a trash at its top" : "no trash at its top");
        }
        std::vector<Tally> tallies(places_.all().size());
        for (int i = 0; i < count && !QTest::currentTestFailed(); ++i) {
            runSequence(first + static_cast<unsigned>(i), tallies);
        }
        for (std::size_t place = 0; place < places_.all().size(); ++place) {
            const Tally& tally = tallies[place];
            recordFigure(QStringLiteral("random action sequences on %1: %2 random action "
                                        "sequences, %3 steps, %4 lost, %5 differences")
                             .arg(places_.all()[place].name)
                             .arg(tally.sequences)
                             .arg(tally.steps)
                             .arg(tally.lost)
                             .arg(tally.differences));
        }
        qInfo("random action sequences: seeds %u to %u", first,
              first + static_cast<unsigned>(count) - 1);
    }

  private:
    void runSequence(unsigned seed, std::vector<Tally>& tallies) {
        const SequenceWatchdog watchdog(seed, places_.mountPoints());
        for (const Place& place : places_.all()) {
            moveAside(place.home + "/data/Trash", place.runs);
            moveAside(topTrashOf(place), place.runs);
        }
        const QDateTime since = QDateTime::currentDateTime();
        Sequence sequence(seed, places_.all(), homeLink_);
        QStringList problems;
        int steps = 0;
        {
            RecordingWindow window;
            WorkflowFixture fixture;
            setWindowOperations(&window);
            setFileShell(&shell_);
            sequence.arrange();
            if (!QTest::currentTestFailed()) {
                sequence.start(fixture.dialogs);
            }
            for (; steps < 24 && !sequence.ended() && !QTest::currentTestFailed() &&
                   problems.isEmpty();
                 ++steps) {
                sequence.step(fixture.dialogs, window);
                if (!QTest::currentTestFailed()) {
                    sequence.compareWindow(window);
                }
                // fusefat answers a read of a file that a read-ahead reads at the same time with
                // zeros now and then (seen here; the file reads whole a moment later): the
                // test's own reads wait for the program's.
                waitForReadAheads();
                problems = differences(sequence.model(), since);
            }
            waitForReadAheads();
            initSortState(); // lets go of the files it holds, before their folders go
        }
        Tally& tally = tallies[sequence.picturePlace()];
        ++tally.sequences;
        tally.steps += steps;
        tally.lost += countLost(problems);
        tally.differences += static_cast<int>(problems.size());
        if (!problems.isEmpty() || QTest::currentTestFailed()) {
            qWarning("seed %u; steps:\n  %s\nproblems:\n  %s", seed,
                     qPrintable(sequence.steps().join("\n  ")), qPrintable(problems.join("\n  ")));
        }
        if (!problems.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("seed %1 differs from the model").arg(seed)),
                         __FILE__, __LINE__);
        }
        // The media go with the run; the home file system is tidied at once.
        const auto home = sequence.ownFolders().find(homePlace);
        if (home != sequence.ownFolders().end()) {
            removeTree(home->second); // holds names that Qt cannot remove
        }
        // The home goes back to the home file system first: the sequence may have left it on a
        // medium that is now made afresh.
        unlink(homeLink_.c_str());
        QCOMPARE(symlink(places_.all()[homePlace].home.c_str(), homeLink_.c_str()), 0);
        places_.renewWorn(sequence.ownFolders());
    }

    QString homeBase_;
    PathText homeLink_;
    LinuxFileShell shell_;
    SequencePlaces places_;
};

// The home is a link, pointed for each sequence at a home on the file system drawn for it: GLib
// reads HOME and the data folder once, and looks at the file system behind them at every
// deletion.
int main(int argc, char** argv) {
    QTemporaryDir homeBase;
    const PathText homeLink = pathIn(homeBase.path(), "home");
    qputenv("HOME", QByteArray::fromStdString(homeLink));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(homeLink + "/data"));
    QApplication application(argc, argv);
    TestActionSequences test(homeBase.path(), homeLink);
    const int result = QTest::qExec(&test, argc, argv);
    removeTree(homeBase.path().toStdString());
    return result;
}

#include "test_action_sequences.moc"
