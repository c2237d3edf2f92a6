#include "support/files.h"
#include "support/traced_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

std::vector<std::string> namesIn(const QString& folder) {
    return ::namesIn(folder.toStdString());
}

struct Case {
    const char* tag;
    QStringList actions;
    bool nameClash;
    bool namesakeTrashed;
};

const std::vector<Case>& singleActions() {
    static const std::vector<Case> cases{
        {"filing", {"file:0"}, false, false},
        {"filing under a taken name", {"file:0"}, true, false},
        {"deleting", {"delete"}, false, false},
        {"deleting a name the trash holds", {"delete"}, false, true},
        {"undoing a filing", {"file:0", "undo"}, true, false},
        {"undoing a deletion", {"delete", "undo"}, false, false}};
    return cases;
}

// On the cards, the rows that take the other way by default: the copy under a temporary name
// and the rename if free, and the card's own trash with a namesake in it; all of them with
// PICSORT_LOSS_LONG=1.
const QStringList cardRows{"filing under a taken name", "deleting a name the trash holds"};

bool longMode() {
    return qEnvironmentVariable("PICSORT_LOSS_LONG") == QStringLiteral("1");
}

// Every error a disk gives takes the same way back through picsort; on the cards, whose calls
// are slow through FUSE, one of them stands for all by default.
QStringList errorsToInject(const QString& kind) {
    if (!kind.isEmpty() && !longMode()) {
        return {"error=EIO"};
    }
    return {"error=ENOSPC", "error=EIO", "error=EACCES", "error=EROFS", "error=EDQUOT"};
}

// An action, the call of it that a disk fails, where the picture is left then, and how the
// window names the disk that failed it.
struct CauseStep {
    const char* tag;
    QStringList actions;
    const char* call;
    QStringList left;
    const char* disk;
};

const std::vector<CauseStep>& causeSteps() {
    static const std::vector<CauseStep> steps{
        {"filing's copy", {"file:0"}, "copy_file_range", {"pictures"}, "保存文件夹“a”所在的磁盘"},
        {"filing's removal of the picture",
         {"file:0"},
         "unlink",
         {"pictures", "saves/a"},
         "图片目录“pictures”所在的磁盘"},
        // The trash's first rename names its record; the second moves the picture.
        {"deleting", {"delete"}, "rename:when=2", {"pictures"}, "图片目录“pictures”所在的磁盘"},
        {"undoing a filing",
         {"file:0", "undo"},
         "renameat2",
         {"saves/a"},
         "图片目录“pictures”所在的磁盘"},
        {"undoing a deletion",
         {"delete", "undo"},
         "renameat2",
         {"trash"},
         "图片目录“pictures”所在的磁盘"}};
    return steps;
}

// What the person must read for that error about that disk.
QString causeTold(const QString& error, const QString& disk) {
    if (error == "ENOSPC" || error == "EDQUOT") {
        return disk + "已满";
    }
    if (error == "EROFS") {
        return disk + "有写保护或以只读方式挂载";
    }
    if (error == "EIO" || error == "ENOTCONN") {
        return disk + "无法访问，可能已被拔出或断开";
    }
    if (error == "ENAMETOOLONG") {
        return disk + "不接受这么长的文件名";
    }
    return QStringLiteral("修改文件失败，请提升权限后重试。");
}

// What a person reads must be theirs: no library's English, no path. The names of the pictures
// and folders, in their quotes, are the person's own.
QStringList foreignWordsIn(const QString& messages) {
    static const QRegularExpression quoted(QStringLiteral("“[^”]*”"));
    static const QRegularExpression foreign(QStringLiteral("[A-Za-z/]"));
    QStringList found;
    for (QString line : messages.split('\n', Qt::SkipEmptyParts)) {
        line.remove(QRegularExpression(QStringLiteral("^(message|status): ")));
        if (line.remove(quoted).contains(foreign)) {
            found << line;
        }
    }
    return found;
}

} // namespace

// Each file-changing system call of an action fails in turn, with each error a disk can give
// and with a short write. Afterwards nothing may be lost or left half-written, the person must
// have been told when the action did not do what it should, and the next start and action must
// work and leave nothing behind. On the home disk, and with the pictures and save folders on
// exFAT and FAT.
class TestFaultInjection : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void cleanupTestCase() { releaseLossMedia(); }

    void everyFailingCallIsSurvived_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("nameClash");
        QTest::addColumn<bool>("namesakeTrashed");
        QTest::addColumn<QString>("kind");
        for (const QString& kind : lossKinds()) {
            for (const Case& each : singleActions()) {
                if (!kind.isEmpty() && !longMode() &&
                    !cardRows.contains(QString::fromUtf8(each.tag))) {
                    continue;
                }
                const QString tag = QString::fromUtf8(each.tag) +
                                    (kind.isEmpty() ? QString() : " on " + fileSystemTitle(kind));
                QTest::newRow(qPrintable(tag))
                    << each.actions << each.nameClash << each.namesakeTrashed << kind;
            }
        }
    }
    void everyFailingCallIsSurvived() {
        QFETCH(QStringList, actions);
        QFETCH(bool, nameClash);
        QFETCH(bool, namesakeTrashed);
        QFETCH(QString, kind);
        LOSS_MEDIUM_OR_SKIP(kind);
        TracedRun dry;
        std::vector<std::string> expected;
        {
            LossFixture clean(nameClash, namesakeTrashed, medium);
            dry = runTraced(clean, actions);
            QVERIFY2(!dry.syscalls.isEmpty(), "strace traced nothing");
            expected = namesIn(clean.pictures());
        }

        int faults = 0;
        int lost = 0;
        QStringList failures;
        // A sanitizer's report has failed the test already: the rest would only repeat it.
        for (auto call = dry.syscalls.begin();
             call != dry.syscalls.end() && !QTest::currentTestFailed(); ++call) {
            QStringList results = errorsToInject(kind);
            if (call.key() == "write" || call.key() == "copy_file_range") {
                results << "retval=1";
            }
            for (int n = 1; n <= call.value(); ++n) {
                for (const QString& result : results) {
                    const QString fault = call.key() + ":" + result + ":when=" + QString::number(n);
                    LossFixture fixture(nameClash, namesakeTrashed, medium);
                    const TracedRun run = runTraced(fixture, actions, fault);
                    ++faults;
                    lost += fixture.lostPictures();
                    if (!run.injected && run.reached(call.key(), n)) {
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
                    startLater(fixture, {"delete"});
                    if (before > 0 && namesIn(fixture.pictures()).size() != before - 1) {
                        failures << fault + ": the next action did not work";
                    }
                    for (const QString& problem :
                         fixture.problems(actions, next) + fixture.leftovers()) {
                        failures << fault + ", then a start and delete: " + problem;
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

    // Each cause a disk gives, at the call where each action meets it: the person reads the
    // cause in their words, about the disk that failed, and the picture is where the words say.
    void eachCauseIsToldInThePersonsWords_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("kind");
        for (const CauseStep& step : causeSteps()) {
            for (const QString error :
                 {"ENOSPC", "EDQUOT", "EROFS", "EACCES", "EIO", "ENOTCONN", "ENAMETOOLONG"}) {
                const QString call = QString::fromUtf8(step.call);
                const QString told = causeTold(error, QString::fromUtf8(step.disk));
                const QString when = call.contains(':') ? QString() : QStringLiteral(":when=1");
                QTest::addRow("%s, %s", step.tag, qPrintable(error))
                    << step.actions
                    << call.section(':', 0, 0) + ":error=" + error +
                           (call.contains(':') ? ":" + call.section(':', 1) : when)
                    << step.left << told << QString();
            }
        }
        // fusefat answers EPERM for a full folder too: on FAT, a name it can hold that it
        // refuses to give the copy is not a refused name.
        QTest::newRow("filing's naming on FAT, EPERM")
            << QStringList{"file:0"} << "rename:error=EPERM:when=1" << QStringList{"pictures"}
            << causeTold("EPERM", {}) << "fat";
    }
    void eachCauseIsToldInThePersonsWords() {
        QFETCH(QStringList, actions);
        QFETCH(QString, fault);
        QFETCH(QStringList, left);
        QFETCH(QString, told);
        QFETCH(QString, kind);
        LOSS_MEDIUM_OR_SKIP(kind);
        LossFixture fixture(false, false, medium);
        const TracedRun run = runTraced(fixture, actions, fault);
        QVERIFY2(run.injected, qPrintable(fault + " was not injected"));
        QVERIFY2(run.messages.contains(told), qPrintable(run.messages));
        QVERIFY2(!run.messages.contains("不接受这个文件名"), qPrintable(run.messages));
        QCOMPARE(foreignWordsIn(run.messages), QStringList());
        QCOMPARE(fixture.problems(actions), QStringList());
        QCOMPARE(fixture.placesOf("p1.jpg"), left);
    }

    // The desktop's trash writes its record in a way that some drivers do not take: fusefat
    // cannot set the record's mode (ENOSYS), and a record's name that the trash shortened may be
    // found taken (EEXIST). Here its first call on the record's name answers so (an EEXIST there
    // only makes it take the next name). The disk itself works, so the picture still goes to the
    // trash with its record, nobody is told of a failure, and undo brings it back.
    void deletingWhereTheTrashsWayOfWritingIsRefused_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("kind");
        for (const QString kind : {"", "fat"}) {
            for (const QString error : {"ENOSYS", "EOPNOTSUPP", "EPERM"}) {
                if (!kind.isEmpty() && error != "ENOSYS") {
                    continue;
                }
                const QString where = kind.isEmpty() ? QString() : " on " + fileSystemTitle(kind);
                QTest::addRow("deleting, %s%s", qPrintable(error), qPrintable(where))
                    << QStringList{"delete"} << error << QStringList{"trash"} << kind;
                QTest::addRow("deleting and undoing, %s%s", qPrintable(error), qPrintable(where))
                    << QStringList{"delete", "undo"} << error << QStringList{"pictures"} << kind;
            }
        }
    }
    void deletingWhereTheTrashsWayOfWritingIsRefused() {
        QFETCH(QStringList, actions);
        QFETCH(QString, error);
        QFETCH(QStringList, left);
        QFETCH(QString, kind);
        LOSS_MEDIUM_OR_SKIP(kind);
        LossFixture fixture(false, false, medium);
        const QString record = fixture.trashInfo() + "/p1.jpg.trashinfo";
        const QString fault = "openat:error=" + error + ":when=1";
        const TracedRun run = runTraced(fixture, actions, fault, record);
        QVERIFY2(run.injected, qPrintable(fault + " was not injected"));
        QCOMPARE(run.messages, QString());
        QCOMPARE(fixture.problems(actions), QStringList());
        QCOMPARE(fixture.placesOf("p1.jpg"), left);
        const QStringList records = QDir(fixture.trashInfo()).entryList(QDir::Files);
        QCOMPARE(records.size(), left == QStringList{"trash"} ? 1 : 0);
    }

    // Where the trash's way was refused and the disk then refuses the record's name as too long,
    // the person hears that, however few bytes the name has: the kernel's FAT and exFAT drivers
    // hold 255 characters but count up to 1530 bytes as a name's limit.
    void deletingByHandARecordNameTooLongIsToldSo() {
        const QStringList actions{"delete"};
        LossFixture fixture(false);
        const QString record = fixture.trashInfo() + "/p1.jpg.trashinfo";
        const QStringList faults{"openat:error=ENOSYS:when=1",
                                 "linkat,renameat2:error=ENAMETOOLONG:when=1"};
        const TracedRun run = runTraced(fixture, actions, faults, {record}, {});
        QVERIFY2(run.injected, "nothing was injected");
        QVERIFY2(run.messages.contains("图片目录“pictures”所在的磁盘不接受这么长的文件名"),
                 qPrintable(run.messages));
        QCOMPARE(foreignWordsIn(run.messages), QStringList());
        QCOMPARE(fixture.problems(actions), QStringList());
        QCOMPARE(fixture.placesOf("p1.jpg"), QStringList{"pictures"});
    }

    // A disk whose driver refused the trash's way once is trashed by hand at once after; an
    // empty record found then is no leftover of an attempt on that picture (there was none) but
    // another program's reservation, and it stays: the picture takes the next name. The driver
    // stands while one is made, as the first picture goes into the trash by hand.
    void deletingByHandAtOnceLeavesAnotherProgramsReservation() {
        const QStringList actions{"delete", "delete"};
        LossFixture fixture(false);
        const QString reservation = fixture.trashInfo() + "/p2.jpg.trashinfo";
        const QStringList faults{"openat:error=ENOSYS:when=1",
                                 "renameat2,rename,renameat:signal=SIGSTOP:when=1"};
        const QStringList paths{fixture.trashInfo() + "/p1.jpg.trashinfo",
                                fixture.trashFiles() + "/p1.jpg"};
        const TracedRun run = runTraced(fixture, actions, faults, paths, [&] {
            writeBytes(reservation.toStdString(), QByteArray());
        });
        QVERIFY2(run.stopped, "the driver did not stop at the move into the trash");
        QCOMPARE(run.messages, QString());
        QVERIFY(QFile::exists(reservation));
        QCOMPARE(QFile(reservation).size(), 0);
        QVERIFY(QFile::exists(fixture.trashFiles() + "/p2.2.jpg"));
        QVERIFY(QFile::exists(fixture.trashInfo() + "/p2.2.jpg.trashinfo"));
        QCOMPARE(fixture.problems(actions), QStringList());
        QCOMPARE(fixture.placesOf("p2.jpg"), QStringList{"trash"});
    }

    // Filing copied but could not remove the picture (its disk answered as a write-protected
    // card does), so undo removes the copy alone, and only while it is still the copy: another
    // file put under its name after undo looked at it must stay, and the person hears why the
    // copy did not go. The driver is stopped right after undo's last look at the picture (the
    // run's last open of the picture's path, counted in a run without the stop), which comes
    // after its look at the copy and before the copy's removal.
    void undoOfAFilingThatKeptThePictureRemovesOnlyItsCopy() {
        const QStringList actions{"file:0", "undo"};
        const QString writeProtected = QStringLiteral("unlink:error=EROFS:when=1");
        int looks = 0;
        {
            LossFixture dry(false);
            looks = runTraced(dry, actions, writeProtected, dry.pictures() + "/p1.jpg")
                        .syscalls.value("openat");
            QCOMPARE(dry.placesOf("p1.jpg"), QStringList{"pictures"});
        }
        LossFixture fixture(false);
        const QString copy = fixture.saves() + "/a/p1.jpg";
        const QByteArray picture = bytesOf((fixture.pictures() + "/p1.jpg").toStdString());
        const QByteArray other = randomBytes(30000, 77);
        bool copyStood = false;
        bool replaced = false;
        const QString stop = "openat:signal=SIGSTOP:when=" + QString::number(looks);
        const TracedRun run = runTraced(
            fixture, actions, {writeProtected, stop}, {fixture.pictures() + "/p1.jpg"}, [&] {
                copyStood = bytesOf(copy.toStdString()) == picture;
                const QString replacement = fixture.base() + "/replacement.jpg";
                writeBytes(replacement.toStdString(), other);
                replaced = std::rename(QFile::encodeName(replacement).constData(),
                                       QFile::encodeName(copy).constData()) == 0;
            });
        QVERIFY2(run.stopped, qPrintable(stop + " did not stop the driver"));
        QVERIFY2(copyStood, "undo had removed the copy before the driver stopped");
        QVERIFY(replaced);
        QCOMPARE(bytesOf(copy.toStdString()), other);
        QCOMPARE(fixture.placesOf("p1.jpg"), QStringList{"pictures"});
        QVERIFY2(
            run.messages.contains("status: 图片仍在原处，但保存文件夹中的副本“p1.jpg”无法删除："
                                  "它已被移走、改写或换成了另一个文件。"),
            qPrintable(run.messages));
    }

    void permissionsOfAnUnprivilegedUser_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("lockedFolder");
        QTest::addColumn<QString>("told");
        QTest::newRow("save folder not writable")
            << QStringList{"file:0"} << "saves/a"
            << "message: “p1.jpg”没有存入，仍在原处：修改文件失败，请提升权限后重试。";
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
