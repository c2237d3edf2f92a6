/*
 * Starts a private sway compositor on its headless backend inside a temporary folder and lets a
 * test drive it from outside. The constructor checks for the helper tools, writes sway's
 * configuration, hands the folder to the unprivileged user when running as root, starts sway, then
 * polls the runtime folder for the Wayland and IPC sockets and confirms that sway answers. Any
 * failure leaves a message in failure_ and nothing further is set up. Every helper program goes
 * through start and startAsUser with the environment from environment(), so all of them share
 * HOME, XDG_RUNTIME_DIR, WAYLAND_DISPLAY and SWAYSOCK. Window queries fetch sway's JSON tree
 * afresh with swaymsg on each call and search it recursively.
 */
#include "wayland_session.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

namespace {

// Used for both the user and the group id when dropping from root; handOver gives files to the
// same id, so sway and its clients can read and write them.
constexpr uid_t unprivileged = 65534;

bool runningAsRoot() {
    return geteuid() == 0;
}

// The process itself, or setpriv dropping to the unprivileged user first.
void startAsUser(QProcess& process, const QString& program, const QStringList& arguments) {
    // Both real and effective ids change and supplementary groups are cleared; "--" ends setpriv's
    // own options, so the program's arguments are never read as setpriv's.
    if (runningAsRoot()) {
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(unprivileged),
                                  QStringLiteral("--regid=%1").arg(unprivileged),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
}

// Only nodes with a "pid" key count, so a workspace or container that shares the name is skipped,
// while its children are still searched. Example: a workspace with two tiled windows and one
// floating window, all named "X", gives 3.
int countWindows(const QJsonObject& node, const QString& name) {
    const bool window = node.contains(QStringLiteral("pid"));
    int count = window && node.value(QStringLiteral("name")).toString() == name ? 1 : 0;
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            count += countWindows(child.toObject(), name);
        }
    }
    return count;
}

// Depth-first search: the node itself is checked before its children, and tiled children before
// floating ones. The first match wins, and an empty object means that nothing matched.
QJsonObject findWindow(const QJsonObject& node, const QString& name) {
    if (node.value(QStringLiteral("name")).toString() == name &&
        node.contains(QStringLiteral("pid"))) {
        return node;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = findWindow(child.toObject(), name);
            if (!found.isEmpty()) {
                return found;
            }
        }
    }
    return {};
}

} // namespace

WaylandSession::WaylandSession() {
    // Stops at the first tool that is missing, so only that one is reported and ready() is false.
    for (const char* tool : {"sway", "swaymsg", "wtype", "grim", "setpriv"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            failure_ = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
            return;
        }
    }
    QDir base(base_.path());
    // An owner-only runtime folder, as XDG_RUNTIME_DIR is expected to be.
    base.mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(base_.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No Xwayland: the window is to be a Wayland one, and nothing waits for an X server.
    QFile config(base_.path() + "/sway.conf");
    // A failed open and a failed write are treated alike; either one leaves the session not ready.
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("xwayland disable\noutput HEADLESS-1 resolution 1280x1024\n") < 0) {
        failure_ = QStringLiteral("cannot write the compositor's configuration");
        return;
    }
    config.close();
    // This must come after the configuration and the runtime folder exist and before sway starts,
    // because sway runs as the unprivileged user and must read the one and create sockets in the
    // other.
    handOver();

    // waylandDisplay_ is still empty here, so sway gets neither WAYLAND_DISPLAY nor SWAYSOCK and
    // runs as the outermost session.
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    compositor_.setProcessEnvironment(environment);
    // Merged output lets the failure message below quote sway's errors along with its normal
    // output.
    compositor_.setProcessChannelMode(QProcess::MergedChannels);
    startAsUser(compositor_, QStringLiteral("sway"), {QStringLiteral("-c"), config.fileName()});

    // Sway names its sockets in the runtime folder once it serves them.
    QElapsedTimer timer;
    timer.start();
    const QDir runtime(base_.path() + "/runtime");
    // The loop ends once both names are found, when sway exits, or after 15 s.
    // waitForFinished(100) acts as a 100 ms pause that returns early if sway dies. The pattern
    // keeps "wayland-1" but drops "wayland-1.lock", and QDir::System is needed because sockets are
    // not regular files.
    while (timer.elapsed() < 15000 && compositor_.state() != QProcess::NotRunning &&
           (waylandDisplay_.isEmpty() || swaySocket_.isEmpty())) {
        compositor_.waitForFinished(100);
        const QStringList displays =
            runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)
                .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        const QStringList sockets = runtime.entryList({QStringLiteral("sway-ipc.*")}, QDir::System);
        // value(0) gives an empty string when no socket is listed yet, which keeps the loop going.
        waylandDisplay_ = displays.value(0);
        swaySocket_ = sockets.isEmpty() ? QString() : runtime.filePath(sockets.first());
    }
    // Sockets can exist before sway serves them; a successful get_outputs shows that the IPC
    // answers. Only the last 600 bytes of sway's output go into the message.
    if (waylandDisplay_.isEmpty() || swaySocket_.isEmpty() ||
        !runAsUser(QStringLiteral("swaymsg"),
                   {QStringLiteral("-t"), QStringLiteral("get_outputs")})) {
        const QByteArray said = compositor_.readAll();
        failure_ = QStringLiteral("sway's headless backend did not start: %1")
                       .arg(QString::fromLocal8Bit(said.right(600)));
    }
}

WaylandSession::~WaylandSession() {
    // Asks first, then kills if sway has not ended within 5 s.
    compositor_.terminate();
    if (!compositor_.waitForFinished(5000)) {
        compositor_.kill();
        compositor_.waitForFinished(5000);
    }
}

void WaylandSession::handOver() const {
    if (!runningAsRoot()) {
        return;
    }
    // lchown changes a symbolic link itself, not its target. QVERIFY2 returns only from this
    // lambda, so a failed entry is recorded and the remaining entries are still handed over.
    const auto give = [](const QString& path) {
        QVERIFY2(lchown(QFile::encodeName(path).constData(), unprivileged, unprivileged) == 0,
                 qPrintable(path));
    };
    give(base_.path());
    // Hidden and System entries are included so that dotfiles and sockets change owner too.
    QDirIterator entries(base_.path(),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        give(entries.next());
    }
}

QProcessEnvironment WaylandSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test's own display and session variables are dropped, so clients reach only this
    // compositor.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SWAYSOCK",
                             "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"}) {
        environment.remove(QLatin1String(name));
    }
    environment.insert(QStringLiteral("HOME"), base_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base_.path() + "/runtime");
    // Both values are added only once the constructor has found them.
    if (!waylandDisplay_.isEmpty()) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
        environment.insert(QStringLiteral("SWAYSOCK"), swaySocket_);
    }
    return environment;
}

void WaylandSession::start(QProcess& process, const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& extra) const {
    QProcessEnvironment environment = this->environment();
    // The extra values are inserted last, so they override the session's own.
    environment.insert(extra);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(base_.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    startAsUser(process, program, arguments);
}

bool WaylandSession::runAsUser(const QString& program, const QStringList& arguments,
                               QByteArray* output) const {
    QProcess process;
    start(process, program, arguments, {});
    // Success needs the program to end within 15 s with a normal exit and code 0. The output, with
    // stderr merged in, is read even when the program fails.
    const bool succeeded = process.waitForFinished(15000) &&
                           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (output != nullptr) {
        *output = process.readAll();
    }
    return succeeded;
}

bool WaylandSession::type(const QStringList& arguments) const {
    // For example, type({"abc"}) runs "wtype -k F13 -s 100 abc": F13 is pressed and released, then
    // wtype sleeps 100 ms before typing.
    return runAsUser(QStringLiteral("wtype"),
                     QStringList{QStringLiteral("-k"), QStringLiteral("F13"), QStringLiteral("-s"),
                                 QStringLiteral("100")} +
                         arguments);
}

bool WaylandSession::command(const QString& command) const {
    // The whole command goes to swaymsg as one argument.
    return runAsUser(QStringLiteral("swaymsg"), {command});
}

QJsonObject WaylandSession::tree() const {
    QByteArray json;
    // A failing swaymsg is ignored; empty or invalid JSON yields an empty object, in which no
    // window is found.
    runAsUser(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}, &json);
    return QJsonDocument::fromJson(json).object();
}

QJsonObject WaylandSession::waitForWindow(const QString& name, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    // do-while, so the tree is checked at least once even with a timeout of 0; qWait keeps the
    // test's event loop running between checks.
    do {
        const QJsonObject window = findWindow(tree(), name);
        if (!window.isEmpty()) {
            return window;
        }
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return {};
}

bool WaylandSession::windowExists(const QString& name) const {
    return !findWindow(tree(), name).isEmpty();
}

int WaylandSession::windowsNamed(const QString& name) const {
    return countWindows(tree(), name);
}

bool WaylandSession::waitForFocus(const QString& name, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    do {
        // A missing window gives an empty object whose "focused" reads false, so absence and lack
        // of focus are both waited out alike.
        if (findWindow(tree(), name).value(QStringLiteral("focused")).toBool()) {
            return true;
        }
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

QRect WaylandSession::devicePlace(const QJsonObject& window) const {
    QByteArray json;
    runAsUser(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_outputs")},
              &json);
    // The scale comes from the first output and defaults to 1 when it has none.
    const double scale =
        QJsonDocument::fromJson(json).array().first().toObject().value("scale").toDouble(1);
    const QJsonObject outer = window.value(QStringLiteral("rect")).toObject();
    const QJsonObject inner = window.value(QStringLiteral("window_rect")).toObject();
    const auto device = [&](const QJsonObject& rect, const char* name) {
        return static_cast<int>(rect.value(QLatin1String(name)).toInt() * scale);
    };
    // window_rect is taken relative to rect, and each part is scaled before the two are added.
    // Example: rect x 10, window_rect x 2, scale 2 gives 20 + 4 = 24.
    return {device(outer, "x") + device(inner, "x"), device(outer, "y") + device(inner, "y"),
            device(inner, "width"), device(inner, "height")};
}

QImage WaylandSession::screenshot() const {
    const QString path = base_.path() + "/screen.png";
    // Removing the old file keeps a stale picture from being loaded when grim writes nothing new.
    QFile::remove(path);
    if (!runAsUser(QStringLiteral("grim"), {path})) {
        return {};
    }
    return QImage(path);
}
