#include "support/files.h"
#include "support/x_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>
#include <X11/Xlib.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString launcher = QStringLiteral(PICSORT_VNC_DESKTOP);
const char* const probeScreenFlag = "--probe-screen";
const char* const probeDisplayFlag = "--probe-display";
const QFileDevice::Permissions everybody =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

QByteArray readExactly(QLocalSocket& socket, qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000)) {
            break;
        }
        bytes += socket.read(size - bytes.size());
    }
    return bytes;
}

void send(QLocalSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
}

// What a VNC viewer without any secret gets on the socket: "screen WxH" when it is shown the
// screen, "refused: ..." when the socket turns it away, else where the handshake stopped.
QString probeScreen(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) {
        return socket.error() == QLocalSocket::SocketAccessError
                   ? QStringLiteral("refused: access denied")
                   : QStringLiteral("refused: ") + socket.errorString();
    }
    const QByteArray version = readExactly(socket, 12);
    if (!version.startsWith("RFB 003.")) {
        return QStringLiteral("no screen: version ") + QString::fromLatin1(version.toHex());
    }
    send(socket, "RFB 003.008\n");
    const QByteArray count = readExactly(socket, 1);
    if (count.isEmpty() || count[0] == 0) {
        return QStringLiteral("no screen: no security type");
    }
    const QByteArray types = readExactly(socket, static_cast<unsigned char>(count[0]));
    if (!types.contains('\x01')) {
        return QStringLiteral("no screen: security types ") + QString::fromLatin1(types.toHex());
    }
    send(socket, QByteArray(1, '\x01'));
    if (readExactly(socket, 4) != QByteArray(4, '\0')) {
        return QStringLiteral("no screen: security failed");
    }
    send(socket, QByteArray(1, '\x01')); // shared, as viewers ask
    const QByteArray init = readExactly(socket, 4);
    if (init.size() != 4) {
        return QStringLiteral("no screen: no server init");
    }
    return QStringLiteral("screen %1x%2")
        .arg(qFromBigEndian<quint16>(init.constData()))
        .arg(qFromBigEndian<quint16>(init.constData() + 2));
}

// Whether an X client may use the display with the cookies its environment points to.
QString probeDisplay(const QString& name) {
    Display* display = XOpenDisplay(name.toLatin1().constData());
    if (display == nullptr) {
        return QStringLiteral("display refused");
    }
    XCloseDisplay(display);
    return QStringLiteral("display open");
}

int runProbe(const char* flag, const char* argument) {
    const QString answer = qstrcmp(flag, probeScreenFlag) == 0
                               ? probeScreen(QString::fromLocal8Bit(argument))
                               : probeDisplay(QString::fromLocal8Bit(argument));
    std::puts(answer.toLocal8Bit().constData());
    return 0;
}

// This test program, copied where anybody may run it, run as the unprivileged user 65534 with
// the tester's environment: it knows every path, the cookies' included.
class AnotherUser {
  public:
    AnotherUser() : program_(folder_.path() + "/probe") {
        QFile::setPermissions(folder_.path(), everybody);
        QFile::copy(QCoreApplication::applicationFilePath(), program_);
        QFile::setPermissions(program_, everybody);
    }

    static bool possible() { return geteuid() == 0; }

    QString probe(const char* flag, const QString& argument) const {
        QProcess process;
        process.start(QStringLiteral("setpriv"),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", program_,
                       QString::fromLatin1(flag), argument});
        process.waitForFinished(15000);
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

  private:
    QTemporaryDir folder_;
    QString program_;
};

// How the launcher says its desktop is reached, and its X server's process.
struct Desktop {
    QString said;
    QString socket;
    QString display;
    QString cookies;
    QString server;
};

QString childNamed(qint64 parent, const QString& name) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QStringList pids = QString::fromLatin1(children.readAll()).split(' ', Qt::SkipEmptyParts);
    for (const QString& pid : pids) {
        QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
        if (command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == name.toLatin1()) {
            return pid;
        }
    }
    return {};
}

Desktop waitForDesktop(PicsortRun& run) {
    const QRegularExpression socketLine(QStringLiteral("vncviewer (/\\S+)"));
    const QRegularExpression displayLine(QStringLiteral("DISPLAY=(:\\d+) XAUTHORITY=(\\S+)"));
    Desktop desktop;
    QElapsedTimer timer;
    timer.start();
    while (!displayLine.match(desktop.said).hasMatch() && run.running() &&
           timer.elapsed() < 20000) {
        QTest::qWait(50);
        desktop.said += run.output();
    }
    const QRegularExpressionMatch display = displayLine.match(desktop.said);
    if (!display.hasMatch()) {
        return desktop;
    }
    desktop.socket = socketLine.match(desktop.said).captured(1);
    desktop.display = display.captured(1);
    desktop.cookies = display.captured(2);
    desktop.server = childNamed(run.processId(), QStringLiteral("Xvnc"));
    return desktop;
}

// The sockets a process takes connections or datagrams on, as ss shows them: "tcp 0.0.0.0:5901",
// "u_str /path". The unconnected stream sockets that Xvnc keeps from display numbers it found
// taken take nothing, and are left out.
QStringList listenersOf(const QString& pid) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltuxpnH")});
    ss.waitForFinished(10000);
    QStringList listeners;
    const QString owner = QStringLiteral("pid=%1,").arg(pid);
    for (const QString& line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.simplified().split(' ');
        const bool receives = fields.size() > 4 && (fields[1] == QStringLiteral("LISTEN") ||
                                                    fields[0].startsWith(QStringLiteral("udp")));
        if (line.contains(owner) && receives) {
            listeners << fields[0] + ' ' + fields[4];
        }
    }
    listeners.sort();
    return listeners;
}

unsigned modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return status.st_mode & 07777;
}

bool processGone(const QString& pid) {
    return !pid.isEmpty() && !QFileInfo::exists(QStringLiteral("/proc/") + pid);
}

} // namespace

// Without a display the run command shows picsort on a VNC desktop of its own: only the user
// who started it can watch that screen or send it keys, and the keys work there.
class E2eVncDesktop : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void onlyTheOwnerReachesTheDesktop_data() {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("in the runtime folder") << true;
        QTest::newRow("no runtime folder, in the temporary one") << false;
    }
    void onlyTheOwnerReachesTheDesktop() {
        QFETCH(bool, runtimeFolder);
        XSession session{XSession::ServedElsewhere{}};
        PicsortRun run(session, {"f1"});
        // Folders anybody may search, so that only the desktop's own protections count.
        QFile::setPermissions(QFileInfo(run.runtimeDirectory()).path(), everybody);
        QFile::setPermissions(run.runtimeDirectory(), everybody);
        QVERIFY(run.startWithoutDisplay(launcher, runtimeFolder));
        const Desktop desktop = waitForDesktop(run);
        QVERIFY2(!desktop.display.isEmpty() && !desktop.server.isEmpty(), qPrintable(desktop.said));
        const QString folder = QFileInfo(desktop.socket).path();
        QCOMPARE(QFileInfo(folder).path(), run.runtimeDirectory());
        QCOMPARE(modeOf(folder), 0700u);
        QCOMPARE(modeOf(desktop.socket), 0600u);

        QCOMPARE(probeScreen(desktop.socket), QStringLiteral("screen 1280x800"));
        qputenv("XAUTHORITY", desktop.cookies.toLocal8Bit());
        QCOMPARE(probeDisplay(desktop.display), QStringLiteral("display open"));
        // The X server's own sockets (a path and its abstract twin) admit cookie holders
        // only; the screen is on the private socket and on no network address.
        const QString x11 = QStringLiteral("/tmp/.X11-unix/X") + desktop.display.mid(1);
        QStringList expected{"u_str " + desktop.socket, "u_str " + x11, "u_str @" + x11};
        expected.sort();
        QCOMPARE(listenersOf(desktop.server).join(", "), expected.join(", "));

        if (AnotherUser::possible()) {
            const AnotherUser other;
            QCOMPARE(other.probe(probeScreenFlag, desktop.socket),
                     QStringLiteral("refused: access denied"));
            QCOMPARE(other.probe(probeDisplayFlag, desktop.display),
                     QStringLiteral("display refused"));
        }

        // Ending the run command ends the desktop with it and leaves nothing behind.
        run.terminate();
        QCOMPARE(run.waitForExit(), 143);
        QVERIFY(processGone(desktop.server));
        QVERIFY(!QFileInfo::exists(folder));
        if (!AnotherUser::possible()) {
            QSKIP("Only root can try the desktop as another user.");
        }
    }

    void keysSortOnTheDesktop() {
        XSession session{XSession::ServedElsewhere{}};
        PicsortRun run(session, {"f1"});
        run.addPicture(QStringLiteral("p1.png"), pictureBytes("PNG", 120, 90, 1));
        run.addPicture(QStringLiteral("p2.png"), pictureBytes("PNG", 120, 90, 2));
        QVERIFY(run.startWithoutDisplay(launcher, true));
        const Desktop desktop = waitForDesktop(run);
        QVERIFY2(!desktop.display.isEmpty() && !desktop.server.isEmpty(), qPrintable(desktop.said));
        qputenv("XAUTHORITY", desktop.cookies.toLocal8Bit());
        QVERIFY(session.attach(desktop.display));
        QVERIFY(run.chooseDirectory(run.pictureDirectory()));

        // Another window has the focus: the keys are the desktop's, not the window's.
        session.openFocusedWindow();
        QVERIFY(session.xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
        QVERIFY(session.xdotool({QStringLiteral("key"), QStringLiteral("KP_End")}));
        QVERIFY(session.waitForWindow(QStringLiteral("[1\\2]")) != 0);
        QVERIFY(eventually([&] {
            return bytesOf(run.saveFolder("f1/p1.png").toStdString()) ==
                   pictureBytes("PNG", 120, 90, 1);
        }));

        // The last picture ends picsort, and the desktop ends with it.
        session.detach();
        session.xdotool({QStringLiteral("key"), QStringLiteral("KP_End")});
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(bytesOf(run.saveFolder("f1/p2.png").toStdString()),
                 pictureBytes("PNG", 120, 90, 2));
        QVERIFY(processGone(desktop.server));
        QVERIFY(!QFileInfo::exists(QFileInfo(desktop.socket).path()));
    }
};

int main(int argc, char** argv) {
    // The same program, run as another user, is the client that tries the desktop.
    if (argc == 3 &&
        (qstrcmp(argv[1], probeScreenFlag) == 0 || qstrcmp(argv[1], probeDisplayFlag) == 0)) {
        QCoreApplication application(argc, argv);
        return runProbe(argv[1], argv[2]);
    }
    QCoreApplication application(argc, argv);
    E2eVncDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "e2e_vnc_desktop.moc"
