/*
 * Runs a private Xvfb server for tests, inspects it through Xlib and drives it with xdotool;
 * PicsortRun starts the program under test against it in a temporary home. The XSession
 * constructor starts Xvfb, reads back the display number and attaches; window lookups walk the
 * window tree from the root, and waitForWindowWhere polls until a predicate matches. PicsortRun
 * builds a private environment, copies the built program unless an installed path is given, and
 * makes the save folders beside the program. chooseDirectory types a folder into the chooser and
 * waits until the first picture shows. The free functions at the end give fixed screen points and
 * click at them through xdotool.
 */
#include "x_session.h"

#include "files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

QString builtProgram() {
    // The path comes from the PICSORT_EXECUTABLE macro, fixed when the tests are compiled.
    return QStringLiteral(PICSORT_EXECUTABLE);
}

// Windows come and go while the tree is walked; a window that vanished meanwhile is no error.
int ignoreXError(Display* /*display*/, XErrorEvent* /*error*/) {
    // Returning normally swallows the error; Xlib's default handler would end the test process
    // instead.
    return 0;
}

} // namespace

// -displayfd 1 makes Xvfb write its display number as a line on standard output; -noreset keeps
// the server from resetting when its last client disconnects.
XSession::XSession() {
    // Xvfb picks a free display itself and tells which on the descriptor given.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QElapsedTimer timer;
    timer.start();
    // Waits until a whole line has arrived, the server exits, or 15 s pass.
    while (!server_.canReadLine() && timer.elapsed() < 15000 &&
           server_.state() != QProcess::NotRunning) {
        server_.waitForReadyRead(200);
    }
    const QByteArray number = server_.readLine().trimmed();
    // With no number, display_ stays null; windowExists then reports false and the waits return 0
    // at once.
    if (!number.isEmpty()) {
        attach(QStringLiteral(":") + QString::fromLatin1(number));
    }
}

// Starts no server; the caller is expected to attach to a display it already has.
XSession::XSession(ServedElsewhere /*elsewhere*/) {}

bool XSession::attach(const QString& name) {
    // name_ is kept even when the connection fails, so xdotool still targets that display.
    name_ = name;
    display_ = XOpenDisplay(name_.toLatin1().constData());
    // The handler is process-wide in Xlib and is installed whether or not the display opened.
    XSetErrorHandler(ignoreXError);
    return display_ != nullptr;
}

void XSession::detach() {
    // Closes only this connection; the server keeps running.
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XSession::~XSession() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    server_.terminate();
    server_.waitForFinished(5000);
}

bool XSession::xdotool(const QStringList& arguments) {
    QProcess tool;
    // xdotool reaches the display only through DISPLAY, set here from name_.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name_);
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(15000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME only when that is missing or
// empty.
QString XSession::windowName(unsigned long window) {
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QString name;
    // The length 1024 counts 32-bit units, so up to 4 KiB of name is read; with 8-bit data count
    // is the number of bytes.
    if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        name = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(count));
        XFree(data);
    }
    char* plainName = nullptr;
    if (name.isEmpty() && XFetchName(display_, window, &plainName) != 0 && plainName != nullptr) {
        name = QString::fromLocal8Bit(plainName);
        XFree(plainName);
    }
    return name;
}

// A main window here has the given class and no WM_TRANSIENT_FOR hint; a window with the hint,
// such as a dialog tied to its owner, does not count.
bool XSession::isMainWindowOfClass(unsigned long window, const QString& windowClass) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) {
        return false;
    }
    const bool sameClass = QString::fromLocal8Bit(hint.res_class) == windowClass;
    // Both strings are freed before returning, whatever the class comparison gave.
    XFree(hint.res_name);
    XFree(hint.res_class);
    Window owner = 0;
    return sameClass && XGetTransientForHint(display_, window, &owner) == 0;
}

// Depth-first search below root that returns the first viewable window the predicate accepts. A
// window that is unmapped or rejected still has its children searched, and one whose attributes
// cannot be read because it vanished is skipped. 0 means no match, as X never uses 0 as a window
// id.
unsigned long XSession::findWindow(unsigned long root,
                                   const std::function<bool(unsigned long)>& matches) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, root, &rootReturn, &parent, &children, &count) == 0) {
        return 0;
    }
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0) {
            continue;
        }
        if (attributes.map_state == IsViewable && matches(children[i])) {
            found = children[i];
        } else {
            found = findWindow(children[i], matches);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

bool XSession::windowExists(const QString& name) {
    // Checks once, without waiting.
    return display_ != nullptr &&
           findWindow(DefaultRootWindow(display_),
                      [&](unsigned long window) { return windowName(window) == name; }) != 0;
}

unsigned long XSession::waitForWindowWhere(const std::function<bool(unsigned long)>& matches,
                                           int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // Polls every 50 ms until the timeout, with qWait letting the test's events run; with no
    // display it returns 0 at once.
    while (display_ != nullptr && timer.elapsed() < timeoutMs) {
        if (const unsigned long window = findWindow(DefaultRootWindow(display_), matches)) {
            return window;
        }
        QTest::qWait(50);
    }
    return 0;
}

unsigned long XSession::waitForWindow(const QString& name, int timeoutMs) {
    return waitForWindowWhere([&](unsigned long window) { return windowName(window) == name; },
                              timeoutMs);
}

unsigned long XSession::waitForMenu(int timeoutMs) {
    return waitForWindowWhere(
        [&](unsigned long window) {
            XWindowAttributes attributes{};
            // Any viewable override-redirect window counts, since such windows bypass the window
            // manager as popup menus do; another popup of that kind would match as well.
            return XGetWindowAttributes(display_, window, &attributes) != 0 &&
                   attributes.override_redirect != 0;
        },
        timeoutMs);
}

unsigned long XSession::waitForMainWindowOfClass(const QString& windowClass, int timeoutMs) {
    return waitForWindowWhere(
        [&](unsigned long window) { return isMainWindowOfClass(window, windowClass); }, timeoutMs);
}

void XSession::focus(unsigned long window) {
    // --sync makes xdotool wait until the focus has actually moved.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

void XSession::requestClose(unsigned long window) {
    // The WM_DELETE_WINDOW message a window manager sends for a close button; the client decides
    // whether to close.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

unsigned long XSession::openFocusedWindow() {
    // A white 200 by 150 window at 900, 700 that listens for keys, so keysPressedIn can read key
    // events sent to it through this connection.
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 900, 700, 200,
                                              150, 0, 0, 0xFFFFFF);
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | ExposureMask);
    XStoreName(display_, window, "another program");
    XMapRaised(display_, window);
    XSync(display_, False);
    // Focus is set only once the window is viewable, as X refuses focus to one that is not, and
    // errors here are swallowed by the handler.
    waitForWindow(QStringLiteral("another program"));
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    return window;
}

std::vector<unsigned> XSession::keysPressedIn(unsigned long window) {
    std::vector<unsigned> keys;
    // XSync first, so events the server has already sent are in the queue before it is drained.
    XSync(display_, False);
    XEvent event{};
    // Only key presses are taken; releases stay queued. The values are keycodes, not keysyms.
    while (XCheckWindowEvent(display_, window, KeyPressMask, &event)) {
        keys.push_back(event.xkey.keycode);
    }
    return keys;
}

QImage XSession::screenshot() {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    // Grabs the whole root window in one request, then copies it pixel by pixel.
    XImage* grabbed = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (grabbed == nullptr) {
        return {};
    }
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            // The raw pixel value is used as the QRgb directly, which reads as colour on the
            // 24-bit screen this server is started with.
            image.setPixel(x, y, static_cast<QRgb>(XGetPixel(grabbed, x, y)));
        }
    }
    XDestroyImage(grabbed);
    return image;
}

QPoint XSession::pointer() {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int buttons = 0;
    // Root-relative coordinates of the pointer; the other outputs are unused.
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &windowX, &windowY,
                  &buttons);
    return {x, y};
}

QRect XSession::windowPlace(unsigned long window) {
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y,
                              &child) == 0) {
        return {};
    }
    return {x, y, attributes.width, attributes.height};
}

QString XSession::selectionText(const char* selection) {
    // An unmapped 1x1 window receives the reply, as X selection transfers need a requestor window
    // and a property on it.
    const Window requestor =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Atom property = XInternAtom(display_, "PICSORT_TEST_SELECTION", False);
    XConvertSelection(display_, XInternAtom(display_, selection, False), utf8, property, requestor,
                      CurrentTime);
    XFlush(display_);
    QString text;
    XEvent event{};
    QElapsedTimer timer;
    timer.start();
    // SelectionNotify is sent whether or not events were selected; the wait gives up after 5 s.
    while (!XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event) &&
           timer.elapsed() < 5000) {
        QTest::qWait(20);
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A reply whose property is not ours means the owner refused the conversion, so the text stays
    // empty; reading with delete set to True removes the property afterwards.
    if (event.type == SelectionNotify && event.xselection.property == property &&
        XGetWindowProperty(display_, requestor, property, 0, 65536, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(count));
        XFree(data);
    }
    XDestroyWindow(display_, requestor);
    return text;
}

// Makes the pictures, home and runtime folders under a temporary base, the runtime one private to
// its owner.
PicsortRun::PicsortRun(XSession& session, const QStringList& saveFolders,
                       const QString& installedProgram)
    : session_(session), program_(installedProgram) {
    QDir base(base_.path());
    base.mkpath(QStringLiteral("pictures"));
    base.mkpath(QStringLiteral("home/.local/share"));
    base.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtimeDirectory(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (program_.isEmpty()) {
        base.mkpath(QStringLiteral("app"));
        program_ = base_.path() + "/app/picsort";
        QFile::copy(builtProgram(), program_);
    }
    // The save root sits beside the program's real path, so a linked installed program gets it
    // next to its target. Example: program /tmp/x/app/picsort gives /tmp/x/app/ followed by the
    // fixed folder name.
    saveRoot_ = QFileInfo(QFileInfo(program_).canonicalFilePath()).path() + "/保存文件夹";
    QDir().mkpath(saveRoot_);
    for (const QString& folder : saveFolders) {
        QDir(saveRoot_).mkpath(folder);
    }
}

PicsortRun::~PicsortRun() {
    // Kills only a process that is still running, then waits up to 5 s for it.
    if (running()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString PicsortRun::saveFolder(const QString& name) const {
    return saveRoot_ + "/" + name;
}

void PicsortRun::addPicture(const QString& name, const QByteArray& bytes) {
    QFile file(picturePath(name));
    // On failure QVERIFY returns from this function and fails the test; the file closes when it
    // goes out of scope.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void PicsortRun::putEnvironment(const QString& name, const QString& value) {
    // These values are inserted last in environment(), so they override its defaults.
    extraEnvironment_.insert(name, value);
}

QProcessEnvironment PicsortRun::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // xcb forces Qt onto X11, and the XDG folders point into the temporary home so the user's real
    // settings are never touched.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), base_.path() + "/home");
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base_.path() + "/home/.local/share");
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base_.path() + "/home/.config");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), base_.path() + "/home/.cache");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    // A Wayland session would make the program hear keys through its window only.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("XDG_SESSION_TYPE"));
    environment.insert(extraEnvironment_);
    return environment;
}

bool PicsortRun::start() {
    QProcessEnvironment environment = this->environment();
    // DISPLAY is added only here, so the launches without a display never inherit one.
    environment.insert(QStringLiteral("DISPLAY"), session_.displayName());
    return launch(program_, {}, environment);
}

// The launcher runs with the program's path as its only argument and no X variables. Without
// runtimeFolder, XDG_RUNTIME_DIR is removed and TMPDIR points at the private runtime folder
// instead.
bool PicsortRun::startWithoutDisplay(const QString& launcher, bool runtimeFolder) {
    QProcessEnvironment environment = this->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!runtimeFolder) {
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), runtimeDirectory());
    }
    return launch(launcher, {program_}, environment);
}

bool PicsortRun::launch(const QString& program, const QStringList& arguments,
                        const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(base_.path());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    // Reports only whether the process started within 10 s, not how it ends.
    return process_.waitForStarted(10000);
}

bool PicsortRun::chooseDirectory(const QString& directory) {
    // Waits for the chooser by its title, then takes the probe's colour before typing, as a
    // baseline.
    const unsigned long chooser = session_.waitForWindow(QStringLiteral("被筛选的图片目录"));
    if (chooser == 0) {
        return false;
    }
    session_.focus(chooser);
    // The empty display shows the window's background; a picture or its placeholder replaces
    // it once the first picture is on show, and only then does a click reach the picture.
    const QPoint probe(60, 50 + 29 + 261);
    const QRgb empty = session_.screenshot().pixel(probe);
    // Types the path at 10 ms per key and confirms it with Return.
    if (!session_.xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), directory}) ||
        !session_.xdotool({QStringLiteral("key"), QStringLiteral("Return")})) {
        return false;
    }
    // The scan and the first show follow the chooser's close before any other input is read.
    QElapsedTimer timer;
    timer.start();
    // Stays -1 unless both waits below succeed; on success it holds the time from Return to the
    // probe pixel changing.
    msToFirstPicture_ = -1;
    // The chooser must first vanish and then the probe pixel change, in that order.
    if (!eventually([&] { return !session_.windowExists(QStringLiteral("被筛选的图片目录")); }) ||
        !eventually([&] { return session_.screenshot().pixel(probe) != empty; })) {
        return false;
    }
    msToFirstPicture_ = timer.elapsed();
    return true;
}

unsigned long PicsortRun::mainWindow() {
    return session_.waitForMainWindowOfClass(QStringLiteral("picsort"));
}

int PicsortRun::waitForExit(int timeoutMs) {
    // A process that has already ended is no time-out.
    if (running() && !process_.waitForFinished(timeoutMs)) {
        return -1;
    }
    // A crash also gives -1, so -1 covers both a time-out and an abnormal exit.
    if (process_.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process_.exitCode();
}

QString PicsortRun::output() const {
    // readAll consumes the buffer, so each call returns only output that came after the previous
    // one.
    return QString::fromLocal8Bit(const_cast<QProcess&>(process_).readAll());
}

void keepScreenshot(XSession& session, const QString& name) {
    // The folder comes from PICSORT_TEST_OUTPUT and falls back to the temporary folder.
    const QString folder = qEnvironmentVariable("PICSORT_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(folder);
    const QString path = folder + "/" + name;
    // Keeps the 882 by 552 region whose corner is at 50, 50; a failed save fails the test.
    QVERIFY2(session.screenshot().copy(50, 50, 882, 552).save(path), qPrintable(path));
    qInfo("screenshot: %s", qPrintable(path));
}

QPoint folderButtonCentre(int position) {
    // Position 0 gives (840, 102) and position 1 gives (840, 142); each further position moves 40
    // pixels down.
    return {50 + 882 - 184 + 92, 50 + 30 + 4 + position * 40 + 18};
}

QPoint deleteButtonCentre() {
    // Evaluates to (680, 120).
    return {50 + 570 + 60, 50 + 29 + 8 + 33};
}

QPoint undoButtonCentre() {
    // Evaluates to (680, 192).
    return {50 + 570 + 60, 50 + 29 + 80 + 33};
}

bool clickAt(XSession& session, const QPoint& point, int button, int count) {
    // xdotool's --sync waits for the pointer to leave where it was, which it never does when
    // it is there already.
    const QStringList click{QStringLiteral("click"), QStringLiteral("--repeat"),
                            QString::number(count),  QStringLiteral("--delay"),
                            QStringLiteral("80"),    QString::number(button)};
    // When the pointer is already in place, only the click runs; otherwise the move and the click
    // run in one xdotool call. The click repeats count times, 80 ms apart, so a count of 2 gives a
    // double click.
    if (session.pointer() == point) {
        return session.xdotool(click);
    }
    return session.xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                       QString::number(point.x()), QString::number(point.y())} +
                           click);
}
