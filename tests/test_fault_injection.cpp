#include "support/files.h"
#include "support/traced_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <unistd.h>

namespace {

std::vector<std::string> namesIn(const QString& folder) {
    return ::namesIn(folder.toStdString());
}

} // namespace

// Each file-changing system call of an action fails in turn, with each error a disk can give
// and with a short write. Afterwards nothing may be lost or left half-written, the person must
// have been told when the action did not do what it should, and the next action must work.
class TestFaultInjection : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void everyFailingCallIsSurvived_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("nameClash");
        QTest::addColumn<bool>("namesakeTrashed");
        QTest::newRow("filing") << QStringList{"file:0"} << false << false;
        QTest::newRow("filing under a taken name") << QStringList{"file:0"} << true << false;
        QTest::newRow("deleting") << QStringList{"delete"} << false << false;
        QTest::newRow("deleting a name the trash holds") << QStringList{"delete"} << false << true;
        QTest::newRow("undoing a filing") << QStringList{"file:0", "undo"} << true << false;
        QTest::newRow("undoing a deletion") << QStringList{"delete", "undo"} << false << false;
    }
    void everyFailingCallIsSurvived() {
        QFETCH(QStringList, actions);
        QFETCH(bool, nameClash);
        QFETCH(bool, namesakeTrashed);
        LossFixture clean(nameClash, namesakeTrashed);
        const TracedRun dry = runTraced(clean, actions);
        QVERIFY2(!dry.syscalls.isEmpty(), "strace traced nothing");
        const std::vector<std::string> expected = namesIn(clean.pictures());

        int faults = 0;
        int lost = 0;
        QStringList failures;
        for (auto call = dry.syscalls.begin(); call != dry.syscalls.end(); ++call) {
            QStringList results{"error=ENOSPC", "error=EIO", "error=EACCES", "error=EROFS",
                                "error=EDQUOT"};
            if (call.key() == "write" || call.key() == "copy_file_range") {
                results << "retval=1";
            }
            for (int n = 1; n <= call.value(); ++n) {
                for (const QString& result : results) {
                    const QString fault = call.key() + ":" + result + ":when=" + QString::number(n);
                    LossFixture fixture(nameClash, namesakeTrashed);
                    const TracedRun run = runTraced(fixture, actions, fault);
                    ++faults;
                    lost += fixture.lostPictures();
                    if (!run.injected) {
                        failures << fault + ": not injected";
                    }
                    for (const QString& problem : fixture.problems(actions)) {
                        failures << fault + ": " + problem;
                    }
                    if (namesIn(fixture.pictures()) != expected && run.messages.isEmpty()) {
                        failures << fault + ": the action fell short and nobody was told";
                    }
                    const std::size_t before = namesIn(fixture.pictures()).size();
                    const QString next = fixture.firstQueued();
                    runTraced(fixture, {"delete"});
                    if (before > 0 && namesIn(fixture.pictures()).size() != before - 1) {
                        failures << fault + ": the next action did not work";
                    }
                    for (const QString& problem : fixture.problems(actions, next)) {
                        failures << fault + " then delete: " + problem;
                    }
                }
            }
        }
        recordFigure(QStringLiteral("faults %1: %2 faults injected, %3 pictures lost")
                         .arg(QString::fromUtf8(QTest::currentDataTag()))
                         .arg(faults)
                         .arg(lost));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    void permissionsOfAnUnprivilegedUser_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("lockedFolder");
        QTest::addColumn<QString>("told");
        QTest::newRow("save folder not writable") << QStringList{"file:0"} << "saves/a"
                                                  << "message: 修改文件失败，请提升权限后重试。";
        QTest::newRow("picture directory not writable")
            << QStringList{"file:0"} << "pictures"
            << "status: 已存入保存文件夹，但原文件“p1.jpg”无法删除";
        QTest::newRow("trash not writable") << QStringList{"delete"} << "home/data"
                                            << "message: 无法将“p1.jpg”移到回收站，文件仍在原处。";
    }
    void permissionsOfAnUnprivilegedUser() {
        if (geteuid() != 0) {
            QSKIP("needs root to act as another user");
        }
        QFETCH(QStringList, actions);
        QFETCH(QString, lockedFolder);
        LossFixture fixture(false);
        QVERIFY(QProcess::execute("chown", {"-R", "65534:65534", fixture.base()}) == 0);
        QVERIFY(QFile::setPermissions(fixture.base() + "/" + lockedFolder,
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther));
        QFETCH(QString, told);
        const QString messages = runAsNobody(fixture, actions);
        QCOMPARE(fixture.problems(actions), QStringList());
        QVERIFY2(messages.contains(told), qPrintable(messages));
        const std::vector<std::string> left = namesIn(fixture.pictures());
        QVERIFY(std::find(left.begin(), left.end(), "p1.jpg") != left.end());
    }
};

QTEST_GUILESS_MAIN(TestFaultInjection)
#include "test_fault_injection.moc"
