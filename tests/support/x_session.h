#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// An Xvfb display of its own for one test program, driven as a person would: keys and
// clicks go through XTEST (xdotool), windows are found by their names or their class.
class XSession {
  public:
    XSession();
    // A display that another program serves, reached once it is known with attach().
    struct ServedElsewhere {};
    explicit XSession(ServedElsewhere elsewhere);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool attach(const QString& name);
    // Lets go of the display before its server ends, which would otherwise end this program.
    void detach();
    bool ready() const { return display_ != nullptr; }
    QString displayName() const { return name_; }

    // Runs xdotool with these arguments on this display; true when it exits 0.
    bool xdotool(const QStringList& arguments);
    // The first window whose name matches, waiting up to the timeout; 0 when none came. The
    // limit is generous: a busy machine can hold a window back for seconds.
    unsigned long waitForWindow(const QString& name, int timeoutMs = 20000);
    bool windowExists(const QString& name);
    // The first top-level window of this class (WM_CLASS) that belongs to no other window, as
    // dialogs and menus do; 0 when none came within the timeout.
    unsigned long waitForMainWindowOfClass(const QString& windowClass, int timeoutMs = 10000);
    // A menu open on the screen (a window that no window manager places); 0 when none came.
    unsigned long waitForMenu(int timeoutMs = 20000);
    void focus(unsigned long window);
    // What a window manager's close button does: asks the window to close.
    void requestClose(unsigned long window);
    QImage screenshot();
    // Where the mouse pointer is on the screen.
    QPoint pointer();
    // Where a window lies on the screen, its frame left out.
    QRect windowPlace(unsigned long window);
    // The text a selection ("PRIMARY", "CLIPBOARD") holds, as a pasting program receives it;
    // empty when nobody holds it or the holder did not answer in time.
    QString selectionText(const char* selection);
    // A window of another program, holding the keyboard focus; counts the keys it is sent.
    unsigned long openFocusedWindow();
    std::vector<unsigned> keysPressedIn(unsigned long window);

  private:
    unsigned long findWindow(unsigned long root, const std::function<bool(unsigned long)>& matches);
    unsigned long waitForWindowWhere(const std::function<bool(unsigned long)>& matches,
                                     int timeoutMs);
    QString windowName(unsigned long window);
    bool isMainWindowOfClass(unsigned long window, const QString& windowClass);

    QProcess server_;
    QString name_;
    struct _XDisplay* display_ = nullptr;
};

// A copy of the built program in a temporary folder with "保存文件夹" beside it, a picture
// directory, and a home of its own (the trash lands there).
class PicsortRun {
  public:
    // Given an installed program, starts that one, its save folders made in the root beside it.
    PicsortRun(XSession& session, const QStringList& saveFolders,
               const QString& installedProgram = QString());
    ~PicsortRun();

    QString pictureDirectory() const { return base_.path() + "/pictures"; }
    QString saveFolder(const QString& name) const;
    QString home() const { return base_.path() + "/home"; }
    QString trashFiles() const { return base_.path() + "/home/.local/share/Trash/files"; }
    QString picturePath(const QString& name) const { return pictureDirectory() + "/" + name; }
    void addPicture(const QString& name, const QByteArray& bytes);

    // Set in the program's environment on top of the test's own.
    void putEnvironment(const QString& name, const QString& value);
    bool start();
    // Starts the program as the run command does where there is no display: through the
    // launcher, without DISPLAY, WAYLAND_DISPLAY and XAUTHORITY, and with or without
    // XDG_RUNTIME_DIR (without it, TMPDIR names the run's runtime folder instead).
    bool startWithoutDisplay(const QString& launcher, bool runtimeFolder);
    QString runtimeDirectory() const { return base_.path() + "/runtime"; }
    // Types the directory into the chooser and accepts it with Return.
    bool chooseDirectory(const QString& directory);
    // How long the last chooseDirectory waited from Return to the first picture on screen.
    qint64 msToFirstPicture() const { return msToFirstPicture_; }
    unsigned long mainWindow();
    int waitForExit(int timeoutMs = 20000);
    void terminate() { process_.terminate(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 processId() const { return process_.processId(); }
    QString output() const;

  private:
    QProcessEnvironment environment() const;
    bool launch(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment);

    XSession& session_;
    QTemporaryDir base_;
    QProcess process_;
    QString program_;
    QString saveRoot_;
    QProcessEnvironment extraEnvironment_;
    qint64 msToFirstPicture_ = -1;
};

// Keeps the window's part of the screen where the test run keeps its output.
void keepScreenshot(XSession& session, const QString& name);

// Where the middle of the n-th (0-based) save-folder button lies on the screen, for a window
// at the place and of the size it opens with.
QPoint folderButtonCentre(int position);
// Where the middles of the 删除 and 撤销 buttons on the picture lie, likewise.
QPoint deleteButtonCentre();
QPoint undoButtonCentre();
// Clicks the button count times in a row, as a double or triple click.
bool clickAt(XSession& session, const QPoint& point, int button = 1, int count = 1);
