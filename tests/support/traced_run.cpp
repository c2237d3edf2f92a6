/*
 * Builds a temporary set of pictures, save folders, a trash and a working folder, runs the picsort
 * action driver on it, and then judges from the files alone what became of each picture. The
 * driver can run under strace with faults injected, as an unprivileged user, or as a plain later
 * start. LossFixture records each original by its SHA-256 hash, so a check finds a picture by its
 * content wherever it went and under whatever name. runTraced waits for the driver to stop itself,
 * attaches strace, resumes the driver and then counts the traced calls from the log. The exFAT and
 * FAT media are mounted once per test program and kept in a static map until releaseLossMedia.
 */
#include "traced_run.h"

#include "files.h"
#include "media.h"
#include "private_mounts.h"

#include "files/leftover_copies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// An unreadable file hashes to an empty array, which matches no original's key, so problems()
// reports it as no whole picture.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList filesIn(const QString& folder, QDirIterator::IteratorFlags flags) {
    QStringList files;
    // Hidden and system files are listed too, so dot-named temporary copies are seen; folders
    // themselves are never listed, and with Subdirectories the save folders a and b are walked.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, flags);
    while (it.hasNext()) {
        files << it.next();
    }
    return files;
}

QChar processState(qint64 pid) {
    // The state letter is read after the last ')', because the command name in parentheses may
    // itself hold spaces or parentheses; it stands one space after that parenthesis, hence close +
    // 2. A null QChar means the process is gone or the line was cut short.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return QChar();
    }
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? QChar(line[close + 2]) : QChar();
}

bool traced(qint64 pid) {
    // A nonzero TracerPid means some tracer is attached. The 16 characters after the 10-letter key
    // are trimmed and cut at the first newline; for example, a tab, 4312 and a newline give 4312.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = status.readAll();
    const int at = text.indexOf("TracerPid:");
    return at >= 0 && text.mid(at + 10, 16).trimmed().split('\n').front().toInt() != 0;
}

// A copy being written under its temporary name, or left so by a crash.
bool isTemporaryCopy(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QString prefix = QString::fromLatin1(leftoverPrefix);
    // The name must be the prefix followed by exactly six more characters; a longer or shorter
    // name that shares the prefix counts as an ordinary file.
    return name.startsWith(prefix) && name.size() == prefix.size() + 6;
}

QStringList withoutTemporaryCopies(QStringList files) {
    files.removeIf(isTemporaryCopy);
    return files;
}

// Whether anything stands at the path, a dangling link too.
bool entryExists(const QString& path) {
    struct stat status {};
    // lstat, not stat, so a link that points nowhere still counts as present.
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

void setTimes(const QString& path, time_t when) {
    // Sets the access and modification times alike, to whole seconds, on the entry itself rather
    // than on a link's target; a failure is ignored.
    const timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

QProcessEnvironment
driverEnvironment(const LossFixture& fixture,
                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) {
    // With HOME and XDG_DATA_HOME inside the fixture, the desktop trash the driver uses for
    // pictures on the home disk is the fixture's home/data/Trash, the same folder trash_ names.
    environment.insert(QStringLiteral("HOME"), fixture.home());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), fixture.home() + "/data");
    return environment;
}

// Generous limits: a run that takes under a second on an idle machine was seen to take over 30 s
// beside a build on both cores.
constexpr int outcomeLimitMs = 120000;
constexpr int driverLimitMs = 300000;

// Polls every half millisecond and returns false once outcomeLimitMs (two minutes) has passed
// without the condition holding.
bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > outcomeLimitMs) {
            return false;
        }
        QThread::usleep(500);
    }
    return true;
}

// Whether a thread of the traced driver stands stopped by a SIGSTOP that strace injected: strace
// logs the signal's delivery and then that thread's stop, each after the thread's id (padded).
// The stop the driver put itself in before strace attached is logged without a delivery.
bool stoppedByInjection(const QString& log) {
    // Only the first delivery in the log is used. Its thread id then names the stop line to look
    // for after it, so a stop of another thread, or one logged before the delivery, does not
    // count.
    static const QRegularExpression delivery(QStringLiteral("^(\\d+)\\s+--- SIGSTOP \\{"),
                                             QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(bytesOf(log.toStdString()));
    const QRegularExpressionMatch delivered = delivery.match(text);
    if (!delivered.hasMatch()) {
        return false;
    }
    const QRegularExpression stop("^" + delivered.captured(1) + "\\s+--- stopped by SIGSTOP ---",
                                  QRegularExpression::MultilineOption);
    return stop.match(text, delivered.capturedEnd()).hasMatch();
}

// A process that is gone from /proc, or a zombie not yet reaped, counts as ended.
bool ended(qint64 pid) {
    const QChar state = processState(pid);
    return state.isNull() || state == 'Z';
}

} // namespace

LossFixture::LossFixture(bool nameClash, bool namesakeTrashed, const Medium* medium) {
    static int counter = 0;
    // The process id plus a counter name each fixture, so fixtures made one after another in a
    // program, and programs run side by side, never share folders.
    const QString id =
        QStringLiteral("picsort-loss-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    base_ = QDir::tempPath() + "/" + id;
    // On a medium only the pictures and save folders move there; home and work stay under the
    // temporary folder.
    places_ = medium != nullptr ? medium->path() + "/" + id : base_;
    // The desktop's trash for root at the top of a mount; there one trash serves the fixtures
    // made one after the other, so each starts it empty.
    trash_ = medium != nullptr ? medium->path() + "/.Trash-" + QString::number(getuid())
                               : home() + "/data/Trash";
    // Anything left under the same three paths is removed before building, so every fixture starts
    // from the same state.
    for (const QString& folder : {base_, places_, trash_}) {
        QDir(folder).removeRecursively();
    }
    for (const QString& folder :
         {pictures(), saves() + "/a", saves() + "/b", home() + "/data", work()}) {
        QDir().mkpath(folder);
    }
    const QStringList names{"p1.jpg", "p2.jpg", "photo.jpg"};
    for (int i = 0; i < names.size(); ++i) {
        // The three sizes differ (40000, 47919 and 55838 bytes), so the three contents, and their
        // hashes, differ too.
        const QByteArray bytes = randomBytes(40000 + 7919 * i, i + 1);
        writeBytes((pictures() + "/" + names[i]).toStdString(), bytes);
        originals_.insert(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                          {names[i], QStringLiteral("pictures")});
    }
    if (nameClash) {
        // The clashing p1.jpg has bytes of its own, so it is a separate original, filed under
        // saves/a, which must survive beside the picture p1.jpg.
        const QByteArray other = randomBytes(30000, 99);
        writeBytes((saves() + "/a/p1.jpg").toStdString(), other);
        originals_.insert(QCryptographicHash::hash(other, QCryptographicHash::Sha256),
                          {QStringLiteral("a/p1.jpg (already filed)"), QStringLiteral("saves/a")});
    }
    if (namesakeTrashed) {
        plantTrashedNamesakes();
    }
}

// A p1.jpg deleted earlier from elsewhere, as cameras repeat names from card to card; and two
// records of other programs whose files are gone: one of a file from elsewhere, one left empty
// for a name that is not in the picture directory. Neither is picsort's to remove.
void LossFixture::plantTrashedNamesakes() {
    QDir().mkpath(trashFiles());
    QDir().mkpath(trashInfo());
    // The trashed p1.jpg is recorded as an original of the trash, so if it is overwritten or
    // removed, problems() reports it as lost.
    const QByteArray earlier = randomBytes(20000, 98);
    writeBytes((trashFiles() + "/p1.jpg").toStdString(), earlier);
    writeBytes((trashInfo() + "/p1.jpg.trashinfo").toStdString(),
               "[Trash Info]\nPath=/elsewhere/p1.jpg\nDeletionDate=2026-01-01T00:00:00\n");
    originals_.insert(QCryptographicHash::hash(earlier, QCryptographicHash::Sha256),
                      {QStringLiteral("p1.jpg deleted earlier"), QStringLiteral("trash")});
    writeBytes((trashInfo() + "/lost.jpg.trashinfo").toStdString(),
               "[Trash Info]\nPath=/elsewhere/lost.jpg\nDeletionDate=2026-01-01T00:00:00\n");
    writeBytes((trashInfo() + "/other.jpg.trashinfo").toStdString(), QByteArray());
    // The names are kept so that leftovers() skips these records in its record checks and reports
    // either one that disappears.
    foreignRecords_ = QStringList{"lost.jpg.trashinfo", "other.jpg.trashinfo"};
    for (const QString& record : foreignRecords_) {
        // Both foreign records are dated one day back.
        setTimes(trashInfo() + "/" + record, std::time(nullptr) - 86400);
    }
}

LossFixture::~LossFixture() {
    // These are the same three folders the constructor cleared; on a medium trash_ is the mount's
    // shared trash, which is emptied along with the fixture.
    for (const QString& folder : {base_, places_, trash_}) {
        QDir(folder).removeRecursively();
    }
}

// The pictures' places: the picture directory, the save folders and the trash, without the
// copies being written under a temporary name.
QStringList LossFixture::picturePlaceFiles() const {
    // The picture directory and the trash are read flat, and the save folders together with their
    // subfolders a and b.
    QStringList files = filesIn(pictures(), QDirIterator::NoIteratorFlags);
    files << filesIn(saves(), QDirIterator::Subdirectories);
    files << filesIn(trashFiles(), QDirIterator::NoIteratorFlags);
    return withoutTemporaryCopies(files);
}

QMap<QByteArray, int> LossFixture::occurrences() const {
    QMap<QByteArray, int> found;
    for (const QString& file : picturePlaceFiles()) {
        // Files are counted by content, so a picture copied but never removed counts 2, and a lost
        // one is absent from the map and reads 0.
        found[hashOf(file)] += 1;
    }
    return found;
}

// The folders each picture may be in after the actions: where it was, and where an action that
// had it on show sends it. The driver queues the pictures in name order, one per action that
// is not an undo, and takes the save folders in name order (a, b).
QStringList LossFixture::misplaced(const QStringList& actions, const QString& laterDeleted) const {
    QMap<QString, QStringList> allowed;
    for (const Original& original : originals_) {
        allowed[original.name] << original.folder;
    }
    const QStringList queue{"p1.jpg", "p2.jpg", "photo.jpg"};
    qsizetype shown = 0;
    for (const QString& action : actions) {
        // An undo shows nothing new, and once all three pictures have been on show, further
        // actions move none; shown only grows, so an undo never gives a picture back its turn.
        if (action == QStringLiteral("undo") || shown == queue.size()) {
            continue;
        }
        // Any other action is taken as a save whose text from the sixth character on is a folder
        // index added to 'a'. For example, "save 1" gives saves/b, and text that is no number
        // reads 0 and gives saves/a.
        const QString folder = action == QStringLiteral("delete")
                                   ? QStringLiteral("trash")
                                   : QStringLiteral("saves/") + QChar('a' + action.mid(5).toInt());
        allowed[queue[shown++]] << folder;
    }
    // With no later delete, this is keyed by an empty name, which no original has, so nothing
    // changes.
    allowed[laterDeleted] << QStringLiteral("trash");
    QStringList problems;
    for (const auto& [folder, path] : places()) {
        for (const QString& file :
             withoutTemporaryCopies(filesIn(path, QDirIterator::NoIteratorFlags))) {
            // Files that match no original are left to problems(), which reports them as not
            // whole; here only known pictures found in a folder they could not have reached are
            // reported.
            const auto original = originals_.constFind(hashOf(file));
            if (original != originals_.constEnd() && !allowed[original->name].contains(folder)) {
                problems << QStringLiteral("acted on the wrong picture: %1 is in %2")
                                .arg(original->name, folder);
            }
        }
    }
    return problems;
}

// The places a picture can be in, by name and path.
QList<QPair<QString, QString>> LossFixture::places() const {
    // This order (pictures, saves/a, saves/b, trash) is also the order in which placesOf lists
    // what it finds.
    return {{QStringLiteral("pictures"), pictures()},
            {QStringLiteral("saves/a"), saves() + "/a"},
            {QStringLiteral("saves/b"), saves() + "/b"},
            {QStringLiteral("trash"), trashFiles()}};
}

QStringList LossFixture::placesOf(const QString& name) const {
    QStringList found;
    for (const auto& [folder, path] : places()) {
        for (const QString& file :
             withoutTemporaryCopies(filesIn(path, QDirIterator::NoIteratorFlags))) {
            const auto original = originals_.constFind(hashOf(file));
            if (original != originals_.constEnd() && original->name == name) {
                // A picture present twice in one folder, such as a copy beside the original, is
                // listed twice for that folder.
                found << folder;
            }
        }
    }
    return found;
}

QString LossFixture::firstQueued() const {
    // Sorted by name, as the driver queues the pictures. The first file is named by its content,
    // so a renamed picture is still known, and a first file that matches no original gives an
    // empty name.
    QStringList names = QDir(pictures()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const auto original = names.isEmpty()
                              ? originals_.constEnd()
                              : originals_.constFind(hashOf(pictures() + "/" + names[0]));
    return original == originals_.constEnd() ? QString() : original->name;
}

QStringList LossFixture::problems(const QStringList& actions, const QString& laterDeleted) const {
    QStringList problems = misplaced(actions, laterDeleted);
    const QMap<QByteArray, int> found = occurrences();
    for (auto it = originals_.begin(); it != originals_.end(); ++it) {
        // An original with no copy in any of the places is lost, whatever name a surviving copy
        // might have had.
        if (found.value(it.key()) == 0) {
            problems << QStringLiteral("lost: ") + it->name;
        }
    }
    for (const QString& file : picturePlaceFiles()) {
        // Temporary copies are already left out of picturePlaceFiles, so a half-written copy under
        // its temporary name is not reported here.
        if (!originals_.contains(hashOf(file))) {
            problems << QStringLiteral("not a whole picture: ") + file;
        }
    }
    for (const QString& file : filesIn(trashFiles(), QDirIterator::NoIteratorFlags)) {
        // The record is looked up by the trashed file's name plus .trashinfo; for example,
        // files/p1.jpg needs info/p1.jpg.trashinfo. An empty record counts as missing.
        const QFileInfo info(trashInfo() + "/" + QFileInfo(file).fileName() + ".trashinfo");
        if (!info.exists() || info.size() == 0) {
            problems << QStringLiteral("trashed without its .trashinfo: ") + file;
        }
    }
    // Hidden entries count too: anything at all left in the driver's working directory is a
    // problem.
    if (!QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty()) {
        problems << QStringLiteral("left in the working folder");
    }
    return problems;
}

QStringList LossFixture::leftovers() const {
    QStringList found;
    QStringList files = filesIn(pictures(), QDirIterator::NoIteratorFlags);
    files << filesIn(saves(), QDirIterator::Subdirectories);
    for (const QString& file : files) {
        if (isTemporaryCopy(file)) {
            found << QStringLiteral("temporary copy left: ") + file;
        }
    }
    const QStringList entries =
        QDir(trashInfo())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Every entry of info/ that is not another program's record must be a .trashinfo whose file is
    // in files/. chopped(10) drops the ten letters of ".trashinfo", so p1.jpg.trashinfo needs
    // files/p1.jpg.
    for (const QString& entry : entries) {
        if (foreignRecords_.contains(entry)) {
            continue;
        }
        if (!entry.endsWith(QStringLiteral(".trashinfo"))) {
            found << QStringLiteral("temporary record left: ") + entry;
        } else if (!entryExists(trashFiles() + "/" + entry.chopped(10))) {
            found << QStringLiteral("record without its file: ") + entry;
        }
    }
    // The foreign records, skipped above, are checked only for presence, since lost.jpg.trashinfo
    // never had a file to match.
    for (const QString& record : foreignRecords_) {
        if (!entryExists(trashInfo() + "/" + record)) {
            found << QStringLiteral("another program's record removed: ") + record;
        }
    }
    return found;
}

int LossFixture::lostPictures() const {
    const QMap<QByteArray, int> found = occurrences();
    int lost = 0;
    // This is the same test as the lost check in problems(): each original whose hash occurs in
    // none of the places counts one.
    for (auto it = originals_.begin(); it != originals_.end(); ++it) {
        lost += found.value(it.key()) == 0 ? 1 : 0;
    }
    return lost;
}

namespace {

// What the driver told the person in the run described. A sanitizer's report there fails the
// test: the action was cut short by a fault of picsort's own, which the files alone would pass
// as a failure the person was told of.
QString messagesOf(QProcess& driver, const QString& run) {
    // Reading consumes the driver's standard error, so this is called once, after the driver has
    // ended. A sanitizer report fails the current test, yet the messages are still returned to the
    // caller.
    const QString messages = QString::fromUtf8(driver.readAllStandardError());
    // Matches the name of any sanitizer, such as AddressSanitizer or UndefinedBehaviorSanitizer,
    // or UBSan's "runtime error:" lines.
    static const QRegularExpression report(QStringLiteral("[A-Za-z]+Sanitizer\\b|runtime error:"));
    if (messages.contains(report)) {
        QTest::qFail(qPrintable("the driver's sanitizer reported, in " + run + ":\n" + messages),
                     __FILE__, __LINE__);
    }
    return messages;
}

} // namespace

TracedRun runTraced(const LossFixture& fixture, const QStringList& actions,
                    const QString& injection, const QString& path) {
    // An empty injection or path means none at all, not an empty argument handed to strace.
    return runTraced(fixture, actions, injection.isEmpty() ? QStringList() : QStringList{injection},
                     path.isEmpty() ? QStringList() : QStringList{path}, {});
}

TracedRun runTraced(const LossFixture& fixture, const QStringList& actions,
                    const QStringList& injections, const QStringList& paths,
                    const std::function<void()>& whileStopped) {
    TracedRun run;
    QProcess driver;
    QProcessEnvironment environment = driverEnvironment(fixture, environmentUnderTrace());
    // With this variable set, the driver stops itself once it is set up; the wait for state T
    // below finds that stop, so strace attaches before any action runs.
    environment.insert(QStringLiteral("PICSORT_DRIVER_STOP"), QStringLiteral("1"));
    driver.setProcessEnvironment(environment);
    driver.setWorkingDirectory(fixture.work());
    driver.start(QStringLiteral(PICSORT_ACTION_DRIVER),
                 QStringList{fixture.pictures(), fixture.saves()} + actions);
    // Each failure to start, to stop or to attach returns a run with every field at its default:
    // nothing injected, killed, stopped or counted.
    if (!driver.waitForStarted(outcomeLimitMs)) {
        return run;
    }
    const qint64 pid = driver.processId();
    if (!waitFor([&] { return processState(pid) == 'T'; })) {
        return run;
    }
    QTemporaryDir logFolder;
    const QString log = logFolder.path() + "/strace.log";
    // -f follows all the driver's threads, -q quiets strace's attach notices, -o writes the log
    // parsed below, and trace= limits logging to tracedSyscalls.
    QStringList arguments{"-f", "-q", "-p", QString::number(pid),
                          "-o", log,  "-e", "trace=" + tracedSyscalls};
    for (const QString& injection : injections) {
        arguments << "-e"
                  << "inject=" + injection;
    }
    // -P restricts tracing, and so counting and injection, to calls on these paths.
    for (const QString& path : paths) {
        arguments << "-P" << path;
    }
    QProcess strace;
    strace.start(QStringLiteral("strace"), arguments);
    // The driver is resumed only once the kernel shows a tracer, so strace sees its very first
    // call.
    if (!strace.waitForStarted(outcomeLimitMs) || !waitFor([&] { return traced(pid); })) {
        return run;
    }
    // Resumes the driver from its own stop; from here on its calls are traced and injected into.
    kill(static_cast<pid_t>(pid), SIGCONT);
    if (whileStopped) {
        // Waits until strace logs an injected stop or the driver has ended, for two minutes at
        // most; stopped is read once more because the wait may have ended on the driver's end or
        // on time.
        waitFor([&] { return stoppedByInjection(log) || ended(pid); });
        run.stopped = stoppedByInjection(log);
        if (run.stopped) {
            whileStopped();
        }
        // Also where the stop was not seen, so that a driver stopped after all does not stand
        // until it is killed.
        kill(static_cast<pid_t>(pid), SIGCONT);
    }
    // Each wait lasts five minutes at most; strace attached with -p ends once the process it
    // traced is gone.
    driver.waitForFinished(driverLimitMs);
    strace.waitForFinished(driverLimitMs);
    run.messages = messagesOf(driver, actions.join(' ') + " with " + injections.join(' '));

    QFile file(log);
    // The log is parsed only after strace has finished, so it is complete; a log that cannot be
    // opened reads as empty and leaves the run at its defaults.
    file.open(QIODevice::ReadOnly);
    // Each line begins with the thread id, which -f adds, and then the call name. A call split
    // into unfinished and resumed lines is counted once, because the resumed line starts with
    // "<..." instead of the name.
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+([a-z0-9_]+)\\("));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // "(INJECTED" marks a call whose result or signal strace injected, and "killed by SIGKILL"
        // is the line strace writes when a traced thread is killed.
        run.injected = run.injected || text.contains(QStringLiteral("(INJECTED"));
        run.killed = run.killed || text.contains(QStringLiteral("killed by SIGKILL"));
        const QRegularExpressionMatch match = call.match(text);
        if (match.hasMatch()) {
            run.syscalls[match.captured(1)] += 1;
        }
    }
    return run;
}

QString runAsNobody(const LossFixture& fixture, const QStringList& actions) {
    QProcess driver;
    driver.setProcessEnvironment(driverEnvironment(fixture));
    driver.setWorkingDirectory(fixture.work());
    // setpriv sets the real and effective user and group to 65534 and clears the supplementary
    // groups before starting the driver, so permission bits apply to it.
    driver.start(QStringLiteral("setpriv"),
                 QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                             QStringLiteral(PICSORT_ACTION_DRIVER), fixture.pictures(),
                             fixture.saves()} +
                     actions);
    driver.waitForFinished(driverLimitMs);
    return messagesOf(driver, actions.join(' ') + " as an unprivileged user");
}

// The later start comes after the time in which a record or a copy may still be being written.
QString startLater(const LossFixture& fixture, const QStringList& actions) {
    const QStringList records =
        QDir(fixture.trashInfo()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& record : records) {
        // Whatever their own times, every record then reads one hour before now.
        setTimes(fixture.trashInfo() + "/" + record, std::time(nullptr) - 3600);
    }
    QStringList copies = filesIn(fixture.pictures(), QDirIterator::NoIteratorFlags);
    copies << filesIn(fixture.saves(), QDirIterator::Subdirectories);
    for (const QString& copy : copies) {
        // Only names beginning with .picsort- are aged; the pictures themselves keep their times.
        if (QFileInfo(copy).fileName().startsWith(QStringLiteral(".picsort-"))) {
            setTimes(copy, std::time(nullptr) - 3600);
        }
    }
    QProcess driver;
    driver.setProcessEnvironment(driverEnvironment(fixture));
    driver.setWorkingDirectory(fixture.work());
    driver.start(QStringLiteral(PICSORT_ACTION_DRIVER),
                 QStringList{fixture.pictures(), fixture.saves()} + actions);
    driver.waitForFinished(driverLimitMs);
    return messagesOf(driver, "a later start with " + actions.join(' '));
}

namespace {

std::map<QString, std::unique_ptr<Medium>>& lossMedia() {
    // A function-local static: the map is built on first use, and its media live until
    // releaseLossMedia clears it or the program ends.
    static std::map<QString, std::unique_ptr<Medium>> media;
    return media;
}

} // namespace

const Medium* lossMedium(const QString& kind, QString& reason) {
    // Entering the private mount namespace is tried once per program, and its result serves every
    // later call.
    static const bool ownMounts = enterPrivateMountNamespace();
    if (!ownMounts) {
        reason = QStringLiteral("mounting test file systems needs root and a mount namespace of "
                                "the test's own");
        return nullptr;
    }
    // One medium per kind: the first call for a kind makes it, and later calls reuse it, mounted
    // or not, reporting the same reason.
    std::unique_ptr<Medium>& medium = lossMedia()[kind];
    if (!medium) {
        medium = std::make_unique<Medium>(kind);
    }
    reason = medium->reason();
    return medium->mounted() ? medium.get() : nullptr;
}

void releaseLossMedia() {
    // Clearing the map destroys each Medium; a later lossMedium call would make a new one.
    lossMedia().clear();
}

QStringList lossKinds() {
    // Only "home", "cards" or unset are accepted; any other value ends the program through qFatal,
    // so a misspelt choice never runs all kinds silently. The empty kind stands for the home disk.
    const QString on = qEnvironmentVariable("PICSORT_LOSS_ON");
    if (on == QStringLiteral("home")) {
        return {QString()};
    }
    if (on == QStringLiteral("cards")) {
        return {QStringLiteral("exfat"), QStringLiteral("fat")};
    }
    if (!on.isEmpty()) {
        qFatal("PICSORT_LOSS_ON is \"home\", \"cards\" or unset, not \"%s\"", qPrintable(on));
    }
    return {QString(), QStringLiteral("exfat"), QStringLiteral("fat")};
}

QString fileSystemTitle(const QString& kind) {
    static const QMap<QString, QString> titles{{QString(), QStringLiteral("home disk")},
                                               {QStringLiteral("exfat"), QStringLiteral("exFAT")},
                                               {QStringLiteral("fat"), QStringLiteral("FAT")}};
    // An unknown kind is shown as it was given.
    return titles.value(kind, kind);
}
