#include "sequence_places.h"

#include "files.h"
#include "files/file_identity.h"
#include "files/wide_text.h"
#include "media.h"

#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

NameAnswer Place::answerTo(const std::string& name) {
    const auto known = answers.find(name);
    if (known != answers.end()) {
        return known->second;
    }
    return answers[name] =
               answerToName(QString::fromStdString(root), QByteArray::fromStdString(name));
}

bool Place::accepts(const std::string& name) {
    return answerTo(name) == NameAnswer::kept;
}

bool Place::cuts(const std::string& name) {
    return answerTo(name) == NameAnswer::cut;
}

long nanosecondsBetween(const timespec& first, const timespec& second) {
    return (first.tv_sec - second.tv_sec) * 1000000000L + (first.tv_nsec - second.tv_nsec);
}

void moveAside(const PathText& folder, const PathText& into) {
    static int moved = 0;
    rename(folder.c_str(), (into + "/aside-" + std::to_string(++moved)).c_str());
}

PathText topTrashOf(const Place& place) {
    return place.root + "/.Trash-" + std::to_string(getuid());
}

namespace {

// Whether the file system takes two names that differ only in case for one.
bool ignoresCase(const PathText& root) {
    const PathText probe = root + "/case-probe";
    writeBytes(probe, "x");
    struct stat status {};
    const bool blind = lstat((root + "/CASE-PROBE").c_str(), &status) == 0;
    unlink(probe.c_str());
    return blind;
}

// The mode a file shows once given 0600: that mode where modes are kept, else the file
// system's own.
mode_t modeAfterChange(const PathText& root) {
    const PathText probe = root + "/mode-probe";
    writeBytes(probe, "x");
    chmod(probe.c_str(), 0600);
    struct stat status {};
    lstat(probe.c_str(), &status);
    unlink(probe.c_str());
    return status.st_mode & 07777;
}

// How far a modification time given may read back: the file system's step, from the errors it
// shows for times between its steps.
long timeToleranceOf(const PathText& root) {
    const PathText probe = root + "/time-probe";
    writeBytes(probe, "x");
    long worst = 0;
    for (const timespec& time : {timespec{1600000001, 999999999}, timespec{1600000002, 1}}) {
        const timespec times[2] = {time, time};
        utimensat(AT_FDCWD, probe.c_str(), times, 0);
        worst = std::max(worst, std::labs(nanosecondsBetween(modificationTime(probe), time)));
    }
    unlink(probe.c_str());
    for (const long step : {0L, 10000000L, 1000000000L, 2000000000L}) {
        if (worst <= step) {
            return step;
        }
    }
    return worst;
}

// Whether this file system tells a new file from an old one under a reused inode number.
bool keepsGenerationsAt(const PathText& root) {
    const PathText probe = root + "/generation-probe";
    writeBytes(probe, "x");
    const bool kept = identityAt(probe).hasGeneration;
    unlink(probe.c_str());
    return kept;
}

// Whether a file renamed over another is left under the other's name alone, as an editor that
// saves by a rename expects.
bool renamesOverAt(const PathText& root) {
    const PathText replacement = root + "/rename-probe-new";
    const PathText replaced = root + "/rename-probe";
    writeBytes(replaced, "old");
    writeBytes(replacement, "new");
    const bool replacedAlone = rename(replacement.c_str(), replaced.c_str()) == 0 &&
                               !fileExists(replacement) && bytesOf(replaced) == "new";
    unlink(replacement.c_str());
    unlink(replaced.c_str());
    return replacedAlone;
}

// Whether the desktop's trash takes a file from the top of this mount, while the home lies
// elsewhere (the home must exist: GLib refuses every trash without one); the trash it made is
// emptied again.
bool keepsTrashAt(const Place& place) {
    const PathText probe = place.root + "/trash-probe";
    writeBytes(probe, "x");
    const bool kept = trashedByTheDesktop(probe);
    unlink(probe.c_str());
    removeTree(topTrashOf(place));
    return kept;
}

// Through the home trash on the place, which the runs whose home lies there use; a trash at the
// top of the mount meets the same file system.
bool trashTakesLongNamesAt(const Place& place) {
    // 250 bytes: its record's name would be 260.
    const PathText probe = place.root + "/" + std::string(246, 'L') + ".jpg";
    writeBytes(probe, "x");
    const bool taken = trashedByTheDesktop(probe, place.home);
    unlink(probe.c_str());
    removeTree(place.home + "/data");
    return taken;
}

QString nameOfKind(const QString& kind) {
    static const std::map<QString, QString> names{
        {"exfat", "exFAT"},
        {"fat", "FAT"},
        {"ntfs", "NTFS"},
        {"ext4", "a second ext4"},
        {"tmpfs", "tmpfs"},
        {"sshfs", "the sshfs share"},
        {"vfat", "FAT through the kernel's vfat driver"},
        {"exfat-kernel", "exFAT through the kernel's exfat driver"},
        {"ntfs3", "NTFS through the kernel's ntfs3 driver"}};
    const auto found = names.find(kind);
    return found != names.end() ? found->second : kind;
}

// fusefat, the only FAT driver where the kernel has no vfat, fails as its image's history grows:
// after tens of sequences on one image it loops for good in an unlink (the request never
// answered, the driver at full CPU) or garbles a file beside one it renamed, while each of those
// sequences passes on a fresh image (one cause found since: see OutsideChanges::rewriteQueued). A
// sequence that used it leaves it for a freshly made one (mkfs and mount take some 60 ms).
bool wearsOut(const Medium& medium) {
    return medium.kind() == QStringLiteral("fat");
}

Place placeOn(const Medium& medium) {
    Place place = placeAt(nameOfKind(medium.kind()), medium.path().toStdString());
    place.keepsTrash = keepsTrashAt(place);
    place.loopsOnLongNames = wearsOut(medium);
    place.truncationFreesClusters = wearsOut(medium);
    return place;
}

} // namespace

Place placeAt(const QString& name, const PathText& root) {
    Place place;
    place.name = name;
    char* real = realpath(root.c_str(), nullptr);
    place.root = real != nullptr ? real : root;
    free(real); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    place.home = place.root + "/picsort-home";
    makeFolder(place.home);
    // Not in the top folder itself, which FAT keeps in a table of fixed size.
    place.runs = place.root + "/sequences";
    makeFolder(place.runs);
    place.caseBlind = ignoresCase(place.root);
    place.fileMode = modeAfterChange(place.root);
    place.keepsModes = place.fileMode == 0600;
    place.timeTolerance = timeToleranceOf(place.root);
    place.keepsGenerations = keepsGenerationsAt(place.root);
    place.renamesOver = renamesOverAt(place.root);
    place.trashTakesLongNames = trashTakesLongNamesAt(place);
    return place;
}

SequencePlaces::SequencePlaces() = default;
SequencePlaces::~SequencePlaces() = default;

void SequencePlaces::addHomeFileSystem(const PathText& root) {
    places_.push_back(placeAt(QStringLiteral("the home file system"), root));
}

void SequencePlaces::mount(const QStringList& chosen) {
    for (const QString& kind : mediumKinds()) {
        if (!chosen.contains(kind)) {
            qInfo("random action sequences without %s: not in PICSORT_SEQUENCE_MEDIA",
                  qPrintable(nameOfKind(kind)));
            continue;
        }
        auto medium = std::make_unique<Medium>(kind);
        if (!medium->mounted()) {
            recordFigure(QStringLiteral("random action sequences without %1: %2")
                             .arg(nameOfKind(kind), medium->reason().section('\n', 0, 0)));
            continue;
        }
        places_.push_back(placeOn(*medium));
        media_.push_back(std::move(medium));
    }
}

void SequencePlaces::renewWorn(const std::map<std::size_t, PathText>& used) {
    for (const auto& [place, folder] : used) {
        if (place == homePlace || !wearsOut(*media_[place - 1])) {
            continue;
        }
        const QString kind = media_[place - 1]->kind();
        const QString busy = media_[place - 1]->unmount();
        QVERIFY2(busy.isEmpty(), qPrintable(places_[place].name + " held: " + busy));
        media_[place - 1].reset();
        media_[place - 1] = std::make_unique<Medium>(kind);
        QVERIFY2(media_[place - 1]->mounted(), qPrintable(media_[place - 1]->reason()));
        places_[place] = placeOn(*media_[place - 1]);
    }
}

QStringList SequencePlaces::mountPoints() const {
    QStringList points;
    for (const auto& medium : media_) {
        points << medium->path();
    }
    return points;
}

SequenceWatchdog::SequenceWatchdog(unsigned seed, QStringList mountPoints)
    : mountPoints_(std::move(mountPoints)), thread_([this, seed] { watch(seed); }) {}

SequenceWatchdog::~SequenceWatchdog() {
    {
        std::lock_guard guard(lock_);
        ended_ = true;
    }
    endedNow_.notify_one();
    thread_.join();
}

void SequenceWatchdog::watch(unsigned seed) {
    constexpr auto limit = std::chrono::minutes(5);
    std::unique_lock guard(lock_);
    if (!endedNow_.wait_for(guard, limit, [this] { return ended_; })) {
        killDriversOf(mountPoints_);
        qFatal("seed %u still running after five minutes: a file system that never answers? "
               "Replay it alone with PICSORT_SEQUENCES=1 PICSORT_SEQUENCE_SEED=%u",
               seed, seed);
    }
}
