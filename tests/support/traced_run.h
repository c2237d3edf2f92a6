#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

// A fixture for the crash and fault suites: pictures, two save folders, a home with a trash
// and an empty working folder, all in one temporary folder; every picture is known by its
// hash, so that a check can say which picture is where, whole, after anything happened.
class LossFixture {
  public:
    // nameClash: save folder a already holds a p1.jpg; namesakeTrashed: so does the trash.
    explicit LossFixture(bool nameClash, bool namesakeTrashed = false);
    ~LossFixture();
    LossFixture(const LossFixture&) = delete;
    LossFixture& operator=(const LossFixture&) = delete;

    QString pictures() const { return base_ + "/pictures"; }
    QString saves() const { return base_ + "/saves"; }
    QString home() const { return base_ + "/home"; }
    QString work() const { return base_ + "/work"; }
    QString trashFiles() const { return home() + "/data/Trash/files"; }
    QString trashInfo() const { return home() + "/data/Trash/info"; }
    QString base() const { return base_; }

    // What is wrong after these actions (or a part of them): a picture missing, a file that is
    // no whole picture (partial or temporary), a trashed picture without its .trashinfo,
    // anything in the working folder, and a picture where none of the actions could have put
    // it: the actions acted on another picture than the one on show.
    // A later run's delete acts on the picture that is first in the folder then: laterDeleted.
    QStringList problems(const QStringList& actions, const QString& laterDeleted = {}) const;
    // The picture that a new run would show first, by its name as the fixture made it.
    QString firstQueued() const;
    int lostPictures() const;

  private:
    struct Original {
        QString name;   // as a person would say it
        QString folder; // where it was, relative to the fixture: "pictures", "saves/a", "trash"
    };
    QMap<QByteArray, int> occurrences() const;
    QStringList misplaced(const QStringList& actions, const QString& laterDeleted) const;

    QString base_;
    QMap<QByteArray, Original> originals_; // by hash
};

struct TracedRun {
    bool killed = false;         // the driver died of the injected SIGKILL
    bool injected = false;       // strace reports that it injected
    QString messages;            // what the user was told
    QMap<QString, int> syscalls; // calls of the traced set, by name
};

inline const QString tracedSyscalls = QStringLiteral(
    "openat,creat,write,pwrite64,writev,copy_file_range,sendfile,fsync,fdatasync,fchmod,"
    "fchmodat,utimensat,link,linkat,unlink,unlinkat,rename,renameat,renameat2,mkdir,mkdirat,"
    "ftruncate,rmdir");

// Runs the action driver as the unprivileged user 65534 (root ignores permission bits),
// without a tracer; returns what the user was told.
QString runAsNobody(const LossFixture& fixture, const QStringList& actions);

// Runs the action driver on the fixture under strace, attached once the driver is set up, so
// that only the actions' own calls are traced; injection is strace's -e inject= argument.
TracedRun runTraced(const LossFixture& fixture, const QStringList& actions,
                    const QString& injection = QString());
