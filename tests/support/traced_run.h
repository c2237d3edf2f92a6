#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class Medium;

// A fixture for the crash and fault suites: pictures, two save folders, a home with a trash
// and an empty working folder, all in one temporary folder, or with the pictures and save
// folders on a medium (whose trash is then the one at the medium's top); every picture is known
// by its hash, so that a check can say which picture is where, whole, after anything happened.
class LossFixture {
  public:
    // nameClash: save folder a already holds a p1.jpg; namesakeTrashed: so does the trash, which
    // also holds the record of a file another program trashed from elsewhere and since lost.
    explicit LossFixture(bool nameClash, bool namesakeTrashed = false,
                         const Medium* medium = nullptr);
    ~LossFixture();
    LossFixture(const LossFixture&) = delete;
    LossFixture& operator=(const LossFixture&) = delete;

    QString pictures() const { return places_ + "/pictures"; }
    QString saves() const { return places_ + "/saves"; }
    QString home() const { return base_ + "/home"; }
    QString work() const { return base_ + "/work"; }
    QString trashFiles() const { return trash_ + "/files"; }
    QString trashInfo() const { return trash_ + "/info"; }
    QString base() const { return base_; }

    // What is wrong after these actions (or a part of them): a picture missing, a file under a
    // picture's name that is no whole picture, a trashed picture without its .trashinfo,
    // anything in the working folder, and a picture where none of the actions could have put
    // it: the actions acted on another picture than the one on show. A copy that a crash left
    // under its temporary name is no problem yet: the next start removes it (see leftovers()).
    // A later run's delete acts on the picture that is first in the folder then: laterDeleted.
    QStringList problems(const QStringList& actions, const QString& laterDeleted = {}) const;
    // What a start must have cleared: a temporary copy, a trash record whose file is not in the
    // trash, a temporary record; and another program's record that is gone although it was not
    // picsort's to remove.
    QStringList leftovers() const;
    // Where the picture of that name (as the fixture made it) is now, whole: "pictures",
    // "saves/a", "saves/b", "trash", in that order.
    QStringList placesOf(const QString& name) const;
    // The picture that a new run would show first, by its name as the fixture made it.
    QString firstQueued() const;
    int lostPictures() const;

  private:
    struct Original {
        QString name;   // as a person would say it
        QString folder; // where it was, relative to the fixture: "pictures", "saves/a", "trash"
    };
    void plantTrashedNamesakes();
    QStringList picturePlaceFiles() const;
    QMap<QByteArray, int> occurrences() const;
    QStringList misplaced(const QStringList& actions, const QString& laterDeleted) const;
    QList<QPair<QString, QString>> places() const;

    QString base_;
    QString places_;                       // where the pictures and save folders are
    QString trash_;                        // the trash the pictures go to
    QStringList foreignRecords_;           // in the trash's info/, of other programs
    QMap<QByteArray, Original> originals_; // by hash
};

// The medium of that kind ("exfat", "fat"), mounted once for the test program in a mount
// namespace of its own; null, with the reason, where this machine cannot mount it.
const Medium* lossMedium(const QString& kind, QString& reason);
// Unmounts them, at the end of the test program.
void releaseLossMedia();
// Declares `medium` for a row of that kind: null for the home disk; a kind that this machine
// cannot mount skips the row with the reason.
#define LOSS_MEDIUM_OR_SKIP(kind)                                                                  \
    QString whyNotMounted;                                                                         \
    const Medium* medium = (kind).isEmpty() ? nullptr : lossMedium((kind), whyNotMounted);         \
    if (!(kind).isEmpty() && medium == nullptr) {                                                  \
        QSKIP(qPrintable(fileSystemTitle(kind) + ": " + whyNotMounted));                           \
    }

// How the figures and rows name where the pictures lie: "home disk", "exFAT", "FAT".
QString fileSystemTitle(const QString& kind);
// The kinds the suites run on: the home disk (empty) and the cards, or with PICSORT_LOSS_ON=home
// or =cards only those.
QStringList lossKinds();

struct TracedRun {
    bool killed = false;         // the driver died of the injected SIGKILL
    bool injected = false;       // strace reports that it injected
    bool stopped = false;        // the driver stood stopped by an injected SIGSTOP meanwhile
    QString messages;            // what the user was told
    QMap<QString, int> syscalls; // calls of the traced set, by name

    // Whether the run reached the n-th call of that name. FAT now and then hands a read pages of
    // zeros, which are read again past the cache: a run may make a call or two fewer than the
    // dry run did, and then has no n-th call to stop at or fail.
    bool reached(const QString& call, int n) const { return syscalls.value(call) >= n; }
};

inline const QString tracedSyscalls = QStringLiteral(
    "openat,creat,write,pwrite64,writev,copy_file_range,sendfile,fsync,fdatasync,fchmod,"
    "fchmodat,utimensat,link,linkat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat,"
    "ftruncate,rmdir");

// Starts the driver again, without a tracer, as a person starts picsort on the same folders
// later on (the trash's records are made an hour older first, as they would be by then), and
// runs the actions; returns what the user was told.
QString startLater(const LossFixture& fixture, const QStringList& actions = {});

// Runs the action driver as the unprivileged user 65534 (root ignores permission bits),
// without a tracer; returns what the user was told.
QString runAsNobody(const LossFixture& fixture, const QStringList& actions);

// Runs the action driver on the fixture under strace, attached once the driver is set up, so
// that only the actions' own calls are traced; injection is strace's -e inject= argument. With
// a path, only the calls on that path are traced and counted (strace's -P).
TracedRun runTraced(const LossFixture& fixture, const QStringList& actions,
                    const QString& injection = QString(), const QString& path = QString());
// The same with several injections at once (one for each call: strace keeps the last given
// for a call), tracing the calls on any of those paths. Where one sends SIGSTOP, whileStopped
// is called while the driver stands stopped so, between two of its calls, and the driver then
// goes on.
TracedRun runTraced(const LossFixture& fixture, const QStringList& actions,
                    const QStringList& injections, const QStringList& paths,
                    const std::function<void()>& whileStopped);
