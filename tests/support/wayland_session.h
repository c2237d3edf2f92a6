#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

// A Wayland compositor of its own for one test program: Debian's sway on its headless
// backend, run by an unprivileged user (sway refuses root; as root the test runs it as user
// 65534) in a folder of that user's, with a private runtime folder. Keys go through a virtual
// keyboard (wtype), pictures of the screen come from grim, windows are found in sway's tree.
class WaylandSession {
  public:
    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool ready() const { return failure_.isEmpty(); }
    // Why the compositor could not be had here.
    QString failure() const { return failure_; }

    // A folder that the session's user owns, for what its programs are to read and write.
    QString folder() const { return base_.path(); }
    // Hands everything below the folder to the session's user (files made by the test).
    void handOver() const;

    // Starts a program as the session's user, on this compositor, with this environment added.
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extra) const;
    // Types with the virtual keyboard: wtype's arguments (text, -k KEYSYM, ...). Each call
    // uploads a keymap of its own, and Qt misses keys that come before it has taken the new one
    // in: each call begins with F13, a key nobody here acts on, and a pause.
    bool type(const QStringList& arguments) const;
    // Runs a sway command (swaymsg).
    bool command(const QString& command) const;

    // Sway's window tree; the first window with this name, waiting up to the timeout.
    QJsonObject tree() const;
    QJsonObject waitForWindow(const QString& name, int timeoutMs = 20000) const;
    bool windowExists(const QString& name) const;
    // How many windows of this name are open: a dialog and its message may share a title.
    int windowsNamed(const QString& name) const;
    // Whether the window of this name came and holds the keyboard's focus within the timeout.
    bool waitForFocus(const QString& name, int timeoutMs = 20000) const;
    // The window's content in device pixels of the screenshot.
    QRect devicePlace(const QJsonObject& window) const;
    QImage screenshot() const;

  private:
    bool runAsUser(const QString& program, const QStringList& arguments,
                   QByteArray* output = nullptr) const;
    QProcessEnvironment environment() const;

    QTemporaryDir base_;
    QProcess compositor_;
    QString waylandDisplay_;
    QString swaySocket_;
    QString failure_;
};
