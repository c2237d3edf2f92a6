#include "support/files.h"
#include "support/media.h"
#include "support/traced_run.h"

#include <QFile>
#include <QTest>

namespace {

// Long mode (PICSORT_LOSS_LONG=1) adds longer sequences of actions, and every row on the cards.
bool longMode() {
    return qEnvironmentVariable("PICSORT_LOSS_LONG") == QStringLiteral("1");
}

struct Case {
    const char* tag;
    QStringList actions;
    bool nameClash;
};

// Each action, with the picture's name free and taken where the name matters.
const std::vector<Case>& singleActions() {
    static const std::vector<Case> cases{{"filing", {"file:0"}, false},
                                         {"filing under a taken name", {"file:0"}, true},
                                         {"deleting", {"delete"}, false},
                                         {"undoing a filing", {"file:0", "undo"}, true},
                                         {"undoing a deletion", {"delete", "undo"}, false}};
    return cases;
}

// Longer runs of actions, for the figures.
const std::vector<QStringList>& sequences() {
    static const std::vector<QStringList> all{
        {"file:0", "delete", "file:1", "undo"},
        {"delete", "undo", "undo", "file:1"},
        {"file:1", "file:1", "undo", "delete"},
        {"delete", "delete", "delete"},
        {"file:0", "file:0", "file:0"},
        {"file:0", "undo", "undo", "delete", "undo", "undo", "file:1"},
        {"delete", "undo", "file:0", "undo", "delete", "undo"},
        {"file:1", "undo", "file:1", "undo", "file:0", "undo"},
        {"delete", "delete", "undo", "undo", "file:0"},
        {"file:0", "file:1", "undo", "delete", "undo"},
        {"delete", "file:0", "undo", "delete"}};
    return all;
}

// On the cards (no unnamed files, hard links or rename flags there), the rows that take the
// other way by default: the copy under a temporary name and the rename if free, and the card's
// own trash; all of them in long mode.
const QStringList cardRows{"filing under a taken name", "undoing a deletion"};

} // namespace

// The program is killed at every file-changing system call of an action in turn; afterwards
// every picture must still be whole in the picture directory, a save folder or the trash, and
// a later start must leave nothing of the crash behind. On the home disk, and with the
// pictures and save folders on exFAT and FAT.
class TestCrashConsistency : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void cleanupTestCase() { releaseLossMedia(); }

    void everyKillPointKeepsEveryPicture_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("nameClash");
        QTest::addColumn<QString>("kind");
        for (const QString& kind : lossKinds()) {
            const QString where = kind.isEmpty() ? QString() : " on " + fileSystemTitle(kind);
            for (const Case& each : singleActions()) {
                if (kind.isEmpty() || longMode() ||
                    cardRows.contains(QString::fromUtf8(each.tag))) {
                    QTest::newRow(qPrintable(QString::fromUtf8(each.tag) + where))
                        << each.actions << each.nameClash << kind;
                }
            }
            if (!longMode()) {
                continue;
            }
            for (const QStringList& actions : sequences()) {
                for (const bool nameClash : {false, true}) {
                    const QString tag =
                        actions.join(' ') + where + (nameClash ? ", name taken" : "");
                    QTest::newRow(qPrintable(tag)) << actions << nameClash << kind;
                }
            }
        }
    }
    void everyKillPointKeepsEveryPicture() {
        QFETCH(QStringList, actions);
        QFETCH(bool, nameClash);
        QFETCH(QString, kind);
        LOSS_MEDIUM_OR_SKIP(kind);
        TracedRun dry;
        {
            LossFixture counting(nameClash, false, medium);
            dry = runTraced(counting, actions);
            QVERIFY2(!dry.syscalls.isEmpty(), "strace traced nothing");
            QCOMPARE(counting.problems(actions) + counting.leftovers(), QStringList());
        }

        int points = 0;
        int lost = 0;
        QStringList failures;
        // A sanitizer's report has failed the test already: the rest would only repeat it.
        for (auto call = dry.syscalls.begin();
             call != dry.syscalls.end() && !QTest::currentTestFailed(); ++call) {
            for (int n = 1; n <= call.value(); ++n) {
                LossFixture fixture(nameClash, false, medium);
                const QString point = call.key() + "#" + QString::number(n);
                const TracedRun run = runTraced(
                    fixture, actions, call.key() + ":signal=KILL:when=" + QString::number(n));
                ++points;
                const int lostByKill = fixture.lostPictures();
                if (!run.killed && run.reached(call.key(), n)) {
                    failures << point + ": not killed, the injection did not happen";
                }
                for (const QString& problem : fixture.problems(actions)) {
                    failures << point + ": " + problem;
                }
                startLater(fixture);
                lost += std::max(lostByKill, fixture.lostPictures());
                for (const QString& problem : fixture.problems(actions) + fixture.leftovers()) {
                    failures << point + ", then a start: " + problem;
                }
            }
        }
        QStringList calls;
        for (auto call = dry.syscalls.begin(); call != dry.syscalls.end(); ++call) {
            calls << call.key() + " x" + QString::number(call.value());
        }
        recordFigure(QStringLiteral("crash %1: %2 kill points (%3), %4 pictures lost")
                         .arg(QString::fromUtf8(QTest::currentDataTag()))
                         .arg(points)
                         .arg(calls.join(", "))
                         .arg(lost));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestCrashConsistency)
#include "test_crash_consistency.moc"
