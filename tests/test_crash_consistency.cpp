#include "support/files.h"
#include "support/traced_run.h"

#include <QFile>
#include <QTest>

namespace {

// Long mode (PICSORT_LOSS_LONG=1) adds longer sequences of actions, for the figures.
bool longMode() {
    return qEnvironmentVariable("PICSORT_LOSS_LONG") == QStringLiteral("1");
}

} // namespace

// The program is killed at every file-changing system call of an action in turn; afterwards
// every picture must still be whole in the picture directory, a save folder or the trash.
class TestCrashConsistency : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void everyKillPointKeepsEveryPicture_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("nameClash");
        QTest::newRow("filing") << QStringList{"file:0"} << false;
        QTest::newRow("filing under a taken name") << QStringList{"file:0"} << true;
        QTest::newRow("deleting") << QStringList{"delete"} << false;
        QTest::newRow("undoing a filing") << QStringList{"file:0", "undo"} << true;
        QTest::newRow("undoing a deletion") << QStringList{"delete", "undo"} << false;
        if (!longMode()) {
            return;
        }
        const std::vector<QStringList> sequences{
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
        for (const QStringList& actions : sequences) {
            for (const bool nameClash : {false, true}) {
                const QString tag = actions.join(' ') + (nameClash ? ", name taken" : "");
                QTest::newRow(qPrintable(tag)) << actions << nameClash;
            }
        }
    }
    void everyKillPointKeepsEveryPicture() {
        QFETCH(QStringList, actions);
        QFETCH(bool, nameClash);
        LossFixture counting(nameClash);
        const TracedRun dry = runTraced(counting, actions);
        QVERIFY2(!dry.syscalls.isEmpty(), "strace traced nothing");
        QCOMPARE(counting.problems(actions), QStringList());

        int points = 0;
        int lost = 0;
        QStringList failures;
        for (auto call = dry.syscalls.begin(); call != dry.syscalls.end(); ++call) {
            for (int n = 1; n <= call.value(); ++n) {
                LossFixture fixture(nameClash);
                const QString point = call.key() + "#" + QString::number(n);
                const TracedRun run = runTraced(
                    fixture, actions, call.key() + ":signal=KILL:when=" + QString::number(n));
                ++points;
                lost += fixture.lostPictures();
                if (!run.killed) {
                    failures << point + ": not killed, the injection did not happen";
                }
                for (const QString& problem : fixture.problems(actions)) {
                    failures << point + ": " + problem;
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
