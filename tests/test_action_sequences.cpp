// Random sequences of actions, in random folder arrangements, each step checked against a small
// model of where every picture must be. The model is written from what a person expects of the
// tool, not from the code: a picture is filed under the first name not taken, deleted into the
// trash, and brought back by undo; a file that is no longer the picture on show is left alone.
//
// Every sequence draws where its folders lie: the home file system, memory, a second Linux disk,
// a camera card (exFAT, FAT), a Windows disk (NTFS) or a network share, each mounted once for the
// whole run (FAT afresh after each sequence that used it, see wearsOut). What each one allows
// (case, names, modes, times, a trash) is asked of it, not known by its name. The program runs with
// its real window (offscreen) and its read-ahead.
//
//   PICSORT_SEQUENCES=N      how many sequences (default 300)
//   PICSORT_SEQUENCE_SEED=S  the first sequence's seed (default 1); a failure names its seed,
//                            and PICSORT_SEQUENCES=1 PICSORT_SEQUENCE_SEED=<seed> replays it.
//   PICSORT_SEQUENCE_MEDIA   the media drawn besides the home file system, as kinds of
//                            tests/support/media.h separated by spaces (default: all)
#include "files/directory_listing.h"
#include "files/file_identity.h"
#include "files/linux_file_shell.h"
#include "files/shell_file_operation.h"
#include "files/wide_text.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "sorting/window_operations.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/media.h"
#include "support/private_mounts.h"
#include "support/sequence_model.h"
#include "support/sequence_places.h"
#include "ui/decode_ahead.h"
#include "ui/main_window.h"
#include "ui/picture_decode.h"
#include "ui/picture_view.h"

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---- The window -----------------------------------------------------------------------------

// The program's own window, which also keeps what it was given.
class RecordingWindow : public MainWindow {
  public:
    void showPicture(const ByteBuffer& bytes) override {
        ++shows;
        lastPicture = bytes;
        MainWindow::showPicture(bytes);
    }
    void showProgress(const std::string& text) override {
        captions.push_back(text);
        MainWindow::showProgress(text);
    }
    // Every status that tells something; the window's saying that it waits for a filing (an
    // undo pressed at once, the end), which the model cannot time, and its clearing are not.
    void showStatus(const WideText& text) override {
        const QString shown = qStringOfWideText(text);
        if (!shown.isEmpty() && !shown.startsWith(QStringLiteral("正在"))) {
            ++statuses;
        }
        MainWindow::showStatus(text);
    }

    const PictureView& view() const {
        return *findChild<PictureView*>(QStringLiteral("图片显示框"));
    }

    int shows = 0;
    ByteBuffer lastPicture;
    std::vector<std::string> captions;
    int statuses = 0;
};

// ---- Arrangements and steps -----------------------------------------------------------------

using Random = std::mt19937;

std::size_t pick(Random& random, std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

bool chance(Random& random, double probability) {
    return std::bernoulli_distribution(probability)(random);
}

QByteArray someBytes(Random& random) {
    QByteArray bytes(static_cast<qsizetype>(pick(random, 48)), '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(pick(random, 256));
    }
    return bytes;
}

// Half of the pictures have pixels, so that a picture shown from other bytes shows.
QByteArray pictureContent(Random& random) {
    if (chance(random, 0.5)) {
        return someBytes(random);
    }
    return pictureBytes("PNG", 2 + static_cast<int>(pick(random, 6)),
                        2 + static_cast<int>(pick(random, 6)),
                        1 + static_cast<int>(pick(random, 250)));
}

// Taken long ago, and between the steps of every clock: a file stamped anew shows.
timespec someTimeLongAgo(Random& random) {
    return {static_cast<time_t>(1300000000 + pick(random, 300000000)),
            static_cast<long>(pick(random, 1000000000))};
}

const std::vector<std::string> nameStems{
    "a",
    "A",
    "photo",
    "photo(1)",
    "IMG_0001",
    "\xe7\x85\xa7\xe7\x89\x87", // 照片 in UTF-8
    "\xd5\xd5\xc6\xac",         // 照片 in code page 936
    "\xff\xfe",                 // neither
    "Tom&Jerry",
    "<b>bold",
    "what?",
    "a:b",
    "two\nlines",
    "a.b",
    std::string(196, 'm'),
    std::string(238, 'K'), // 242 to 243 bytes: a trash record's name just fits
    std::string(246, 'L'),
};

const std::vector<std::string> folderNames{
    "\xe9\xa3\x8e\xe6\x99\xaf", // 风景
    "people",
    "Tom&Jerry",
    "\xb7\xe7\xbe\xb0", // 风景 in code page 936
    "<i>",
    "x\ny",
};

std::string flippedCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'a' && c <= 'z'   ? static_cast<char>(c - 32)
               : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
                                      : c;
    });
    return name;
}

class Sequence {
  public:
    Sequence(unsigned seed, std::vector<Place>& places, const PathText& homeLink)
        : random_(seed), seed_(seed), places_(places), homeLink_(homeLink) {
        model_.places = &places;
    }

    // Builds the folders and pictures, then starts the program on them.
    void arrange() {
        const std::size_t rootPlace = chance(random_, 0.25) ? drawPlace() : homePlace;
        const PathText root = folderOn(rootPlace) + "/saves";
        makeFolder(root);
        log("save root on " + places_[rootPlace].name.toStdString());
        std::vector<std::string> names;
        for (const std::string& name : folderNames) {
            if (places_[rootPlace].accepts(name)) {
                names.push_back(name);
            }
        }
        std::shuffle(names.begin(), names.end(), random_);
        const std::size_t count = 1 + pick(random_, std::min<std::size_t>(4, names.size()));
        std::map<PathText, std::size_t> folderOfEntry;
        for (std::size_t i = 0; i < count; ++i) {
            const PathText entry = root + "/" + names[i];
            folderOfEntry[entry] = i;
            if (chance(random_, 0.4) && placeThroughLink(entry, i)) {
                continue;
            }
            makeFolder(entry);
            model_.folders.push_back({entry, rootPlace, {}, false});
        }
        placePictureDirectory(count);
        placeHome();
        placeTrash();
        fillFolders();
        listSubfolders(root, sortState.saveFolders);
        QCOMPARE(sortState.saveFolders.size(), count); // every folder made, a link or not
        for (const PathText& folder : sortState.saveFolders) {
            model_.saveFolders.push_back(folderOfEntry.at(folder));
        }
    }

    void start(FakeDialogs& dialogs) {
        dialogs.chosenFolder = model_.pictureDirectory;
        choosePictureDirectory();
        for (const PathText& path : sortState.imageList) {
            model_.queue.push_back(path.substr(model_.pictureDirectory.size() + 1));
        }
        std::vector<std::string> expected;
        for (const auto& [name, entry] : model_.pictures().entries) {
            if (entry.kind == Kind::file &&
                std::count(acceptedExtensions.begin(), acceptedExtensions.end(),
                           extensionPart(name)) != 0) {
                expected.push_back(name);
            }
        }
        std::vector<std::string> queued = model_.queue;
        std::sort(queued.begin(), queued.end());
        QVERIFY2(queued == expected, "the queue is not the pictures of the picture directory");
        log("queue:");
        for (const std::string& name : model_.queue) {
            log("  " + printable(name).toStdString());
        }
        model_.showNext();
        // As the window does once the first picture is on show.
        startReadAhead();
    }

    // One action or one change from outside; then the disk must be what the model says.
    void step(const FakeDialogs& dialogs, const RecordingWindow& window) {
        const qsizetype toldBefore = dialogs.messages.size() + window.statuses;
        if (!model_.ended && chance(random_, 0.3)) {
            changeFromOutside();
            return;
        }
        const std::size_t choice = pick(random_, 10);
        bool expectTold = false;
        model_.refusalTold = false;
        if (choice < 5) {
            const std::size_t position = pick(random_, model_.saveFolders.size() + 1);
            log("file:" + std::to_string(position) + " " + shownName());
            expectTold = model_.file(position);
            filePicture(static_cast<int>(position));
            readAheadAsTheKeysDo();
            // Now and then the next key is an undo while the copy may still be under way.
            if (!model_.ended && chance(random_, 0.2)) {
                log("undo at once");
                expectTold = model_.undo() || expectTold;
                undoLastAction();
            }
            finishFilings();
        } else if (choice < 8) {
            log("delete " + shownName());
            expectTold = model_.remove();
            deletePicture();
            readAheadAsTheKeysDo();
        } else {
            log("undo");
            expectTold = model_.undo();
            undoLastAction();
        }
        const qsizetype toldAfter = dialogs.messages.size() + window.statuses;
        QVERIFY2((toldAfter > toldBefore) == expectTold,
                 expectTold ? "the person was not told" : "the person was told of nothing");
        if (model_.refusalTold) {
            QVERIFY(!dialogs.messages.isEmpty());
            QVERIFY2(dialogs.messages.back().contains(QStringLiteral("不接受")),
                     qPrintable(dialogs.messages.back()));
        }
        QCOMPARE(sortState.processedCount, model_.processed);
        QCOMPARE(programEnded(), model_.ended);
    }

    // The window shows the picture the model has on show, from the file's own bytes, with the
    // progress the model counts.
    void compareWindow(const RecordingWindow& window) const {
        QCOMPARE(window.shows, model_.shows);
        QVERIFY2(window.lastPicture == model_.shownBytes,
                 "the window was given other bytes than the file's");
        const QImage expected = decodeFitted(model_.shownBytes, window.view().deviceBox());
        QVERIFY2(window.view().image() == expected,
                 "the window shows other pixels than the file's");
        if (model_.caption.empty()) {
            QVERIFY(window.captions.empty());
        } else {
            QVERIFY(!window.captions.empty());
            QCOMPARE(window.captions.back(), model_.caption);
            QCOMPARE(window.windowTitle().toStdString(), model_.caption);
        }
    }

    bool ended() const { return model_.ended; }
    const Model& model() const { return model_; }
    const QStringList& steps() const { return log_; }
    std::size_t picturePlace() const {
        return model_.folders.empty() ? homePlace : model_.folders[model_.pictureFolder].place;
    }
    // The folders this sequence made, one on each file system it used.
    const std::map<std::size_t, PathText>& ownFolders() const { return ownFolders_; }

  private:
    void log(const std::string& line) { log_ << QString::fromStdString(line); }

    std::string shownName() const {
        return model_.ended ? std::string()
                            : printable(model_.queue[model_.shown - 1]).toStdString();
    }

    std::size_t drawPlace() { return pick(random_, places_.size()); }

    // On a fresh image too, fusefat fails in a folder where a name of some 200 characters is made
    // and removed again and again: within about ten rounds the unlink of the name just made
    // answers ENOENT or never returns (seen with a script of plain calls; here replaying seed
    // 2026121911 alone with FAT, before such names were left out). So a sequence that uses it
    // draws no such name. Every place a sequence uses is chosen (folderOn) before its pictures'
    // names are drawn.
    std::string drawStem() {
        constexpr std::size_t longestForFusefat = 100;
        const bool onFusefat =
            std::any_of(ownFolders_.begin(), ownFolders_.end(),
                        [&](const auto& used) { return places_[used.first].loopsOnLongNames; });
        std::string stem;
        do {
            stem = nameStems[pick(random_, nameStems.size())];
        } while (onFusefat && stem.size() > longestForFusefat);
        return stem;
    }

    // The sequence's own folder on a file system, made when first needed.
    PathText folderOn(std::size_t place) {
        const auto made = ownFolders_.find(place);
        if (made != ownFolders_.end()) {
            return made->second;
        }
        const PathText folder = places_[place].runs + "/s" + std::to_string(seed_);
        makeFolder(folder);
        ownFolders_[place] = folder;
        return folder;
    }

    // A save folder on a drawn file system, reached by a link in the save root as a person
    // makes one; false where the save root's file system has no links that lead there.
    bool placeThroughLink(const PathText& entry, std::size_t i) {
        const std::size_t place = drawPlace();
        const PathText elsewhere = folderOn(place) + "/elsewhere";
        mkdir(elsewhere.c_str(), 0755);
        const PathText real = elsewhere + "/" + std::to_string(i);
        if (symlink(real.c_str(), entry.c_str()) != 0) {
            return false;
        }
        makeFolder(real);
        // The share keeps the link but cannot give it back (sshfs answers EPERM to readlink).
        struct stat status {};
        if (stat(entry.c_str(), &status) != 0) {
            unlink(entry.c_str());
            return false;
        }
        model_.folders.push_back({real, place, {}, false});
        log("save folder " + std::to_string(i) + " is a link to " +
            places_[place].name.toStdString());
        return true;
    }

    void placePictureDirectory(std::size_t count) {
        const std::size_t kind = pick(random_, 4);
        const std::size_t folder = pick(random_, count);
        if (kind == 0) {
            const std::size_t place = drawPlace();
            model_.pictureDirectory = folderOn(place) + "/pictures";
            makeFolder(model_.pictureDirectory);
            model_.folders.push_back({model_.pictureDirectory, place, {}, false});
            model_.pictureFolder = model_.folders.size() - 1;
            log("picture directory: its own folder on " + places_[place].name.toStdString());
        } else if (kind == 1) {
            model_.pictureDirectory = model_.folders[folder].path;
            model_.pictureFolder = folder;
            log("picture directory: a save folder");
        } else if (kind == 2) {
            model_.pictureDirectory = folderOn(homePlace) + "/link";
            QCOMPARE(symlink(model_.folders[folder].path.c_str(), model_.pictureDirectory.c_str()),
                     0);
            model_.pictureFolder = folder;
            log("picture directory: a link to a save folder");
        } else {
            model_.pictureDirectory = model_.folders[folder].path + "/inner";
            makeFolder(model_.pictureDirectory);
            model_.folders[folder].entries["inner"] = {Kind::folder, {}};
            model_.folders.push_back(
                {model_.pictureDirectory, model_.folders[folder].place, {}, false});
            model_.pictureFolder = model_.folders.size() - 1;
            insideFolder_ = folder;
            log("picture directory: inside a save folder");
        }
    }

    // The home lies on the home file system, or on the picture directory's: its trash is then
    // the one the pictures go to.
    void placeHome() {
        homePlace_ = chance(random_, 0.3) ? picturePlace() : homePlace;
        unlink(homeLink_.c_str());
        QCOMPARE(symlink(places_[homePlace_].home.c_str(), homeLink_.c_str()), 0);
        log("home on " + places_[homePlace_].name.toStdString());
    }

    // The trash the desktop uses for the picture directory: the home's on the home's mount,
    // else the one at the top of the mount, where the desktop keeps one.
    void placeTrash() {
        const Place& pictures = places_[picturePlace()];
        if (homePlace_ == picturePlace()) {
            model_.trashFolder = pictures.home + "/data/Trash";
        } else if (pictures.keepsTrash) {
            model_.trashFolder = topTrashOf(pictures);
            model_.trashTop = pictures.root;
        }
    }

    void fillFolders() {
        const std::size_t pictures = 2 + pick(random_, 7);
        std::vector<QByteArray> made;
        for (std::size_t i = 0; i < pictures; ++i) {
            QByteArray bytes = pictureContent(random_);
            if (!made.empty() && chance(random_, 0.2)) {
                bytes = made[pick(random_, made.size())]; // a duplicate
            }
            made.push_back(bytes);
            const std::string name =
                drawStem() + acceptedExtensions[pick(random_, acceptedExtensions.size())];
            if (model_.entryAt(model_.pictureFolder, name) == nullptr &&
                model_.placeOf(model_.pictureFolder).accepts(name)) {
                if (chance(random_, 0.25)) {
                    trashAnEarlierCard(name);
                }
                const mode_t modes[] = {0600, 0644, 0444};
                createFile(model_.pictureFolder, name, newPicture(bytes, modes[pick(random_, 3)]));
            }
            // The same name already in a save folder, so that filing numbers it.
            const std::size_t save = pick(random_, model_.folders.size());
            if (chance(random_, 0.3) && model_.entryAt(save, name) == nullptr &&
                model_.placeOf(save).accepts(name)) {
                createFile(save, name, newPicture(someBytes(random_), 0644));
            }
        }
        if (chance(random_, 0.3)) {
            createFile(model_.pictureFolder, "notes.txt", newPicture("not a picture", 0644));
        }
        if (chance(random_, 0.3)) {
            addTwins();
        }
    }

    // Cameras number from IMG_0001 on every card: the trash already holds a picture of this
    // name from the same folder, with its own record.
    void trashAnEarlierCard(const std::string& name) {
        if (model_.trashFolder.empty() || name.size() > longestTrashedName) {
            return;
        }
        // Through the path the program was given: a record in the home trash names it so.
        const PathText path = model_.pictureDirectory + "/" + name;
        const QByteArray earlier = "an earlier card's " + someBytes(random_);
        writeBytes(path, earlier);
        LinuxFileShell shell;
        QCOMPARE(shell
                     .perform(exactRequest(FO_DELETE, path, identityAt(path),
                                           noConfirmation | noErrorUi))
                     .code,
                 0);
        model_.trash.push_back({model_.recordPathOf(name), newPicture(earlier, 0644)});
        log("an earlier card's " + printable(name).toStdString() + " in the trash");
    }

    Picture newPicture(const QByteArray& bytes, mode_t mode) {
        return {model_.nextId++, bytes, mode, 0, someTimeLongAgo(random_), 0};
    }

    // Two names that read the same: 照片 in code page 936 bytes and in UTF-8.
    void addTwins() {
        const std::string extension = acceptedExtensions[pick(random_, acceptedExtensions.size())];
        for (const char* stem : {"\xd5\xd5\xc6\xac", "\xe7\x85\xa7\xe7\x89\x87"}) {
            if (model_.entryAt(model_.pictureFolder, stem + extension) == nullptr &&
                model_.placeOf(model_.pictureFolder).accepts(stem + extension)) {
                createFile(model_.pictureFolder, stem + extension,
                           newPicture(someBytes(random_), 0644));
            }
        }
    }

    // Written with its mode and time, as the folder's file system keeps them.
    void writeFile(std::size_t folder, const std::string& name, Picture& picture) {
        const PathText path = model_.folders[folder].path + "/" + name;
        writeBytes(path, picture.bytes);
        settle(folder, path, picture);
    }

    void settle(std::size_t folder, const PathText& path, Picture& picture) {
        const Place& place = model_.placeOf(folder);
        if (place.keepsModes) {
            QCOMPARE(chmod(path.c_str(), picture.mode), 0);
        }
        picture.mode = place.keepsModes ? picture.mode : place.fileMode;
        picture.timeTolerance = place.timeTolerance;
        const timespec times[2] = {picture.modified, picture.modified};
        QCOMPARE(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    void createFile(std::size_t folder, const std::string& name, Picture picture) {
        writeFile(folder, name, picture);
        model_.folders[folder].entries[name] = {Kind::file, picture};
    }

    void readAheadAsTheKeysDo() {
        if (!programEnded()) {
            startReadAhead();
        }
    }

    void changeFromOutside() {
        // A read-ahead under way meanwhile, as after the window was resized.
        if (chance(random_, 0.5)) {
            startReadAhead();
        }
        const std::size_t choice = pick(random_, 10);
        const std::string shownName = model_.queue[model_.shown - 1];
        if (choice == 0) {
            removeQueued();
        } else if (choice == 1) {
            replaceQueued();
        } else if (choice <= 4) {
            addNamesake(shownName, static_cast<Kind>(choice - 2));
        } else if (choice == 5) {
            removeSaveFolder();
        } else if (choice == 6) {
            replaceFiledCopy();
        } else if (choice == 7) {
            rewriteQueued();
        } else if (choice == 8) {
            emptyTheTrash();
        } else {
            takeTheUndoName();
        }
    }

    // Written to in place, as an editor that saves into the same file does: the same file, with
    // other bytes (and another size, so that even a coarse clock tells). fusefat, on a file cut
    // short and written again, marks the file's cluster free in the FAT while its entry still
    // points there (fsck.vfat: "Contains a free cluster"; plain open(O_TRUNC) and write, nothing
    // of picsort's): another file may take that cluster, and the unlink of such a file looped
    // for good. There the editor writes over the file from its start, which the longer bytes
    // cover.
    void rewriteQueued() {
        const std::string* name = queuedFile();
        if (name == nullptr) {
            return;
        }
        log("outside: rewrite in place " + printable(*name).toStdString());
        Picture& picture = model_.pictures().entries[*name].picture;
        picture.bytes += "rewritten";
        picture.modified = someTimeLongAgo(random_);
        ++picture.version;
        if (!model_.placeOf(model_.pictureFolder).truncationFreesClusters) {
            writeFile(model_.pictureFolder, *name, picture);
            return;
        }
        const PathText path = model_.folders[model_.pictureFolder].path + "/" + *name;
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        QVERIFY2(fd >= 0, path.c_str());
        const auto size = static_cast<std::size_t>(picture.bytes.size());
        QCOMPARE(pwrite(fd, picture.bytes.constData(), size, 0), static_cast<ssize_t>(size));
        close(fd);
        settle(model_.pictureFolder, path, picture);
    }

    void emptyTheTrash() {
        if (model_.trashFolder.empty()) {
            return;
        }
        log("outside: empty the trash");
        moveAside(model_.trashFolder, places_[picturePlace()].runs);
        model_.trash.clear();
    }

    // Something put where the last action's undo would put the picture back: a new picture of
    // that name, in the same case or (where case does not count) another.
    void takeTheUndoName() {
        const bool filed = model_.last == LastAction::Filed && model_.filedCopy;
        const bool deleted = model_.last == LastAction::Deleted && model_.deletionTrashed;
        if (!filed && !deleted) {
            return;
        }
        const std::string original = filed ? model_.filedName : model_.deletedName;
        const std::string name = chance(random_, 0.3) ? flippedCase(original) : original;
        if (model_.entryAt(model_.pictureFolder, name) != nullptr ||
            !model_.placeOf(model_.pictureFolder).accepts(name)) {
            return;
        }
        log("outside: a new " + printable(name).toStdString() + " where undo puts it back");
        createFile(model_.pictureFolder, name, newPicture(pictureContent(random_), 0644));
    }

    // A queued picture, the one on show or a later one, with a file standing at its name.
    const std::string* queuedFile() {
        std::vector<const std::string*> candidates;
        for (std::size_t i = model_.shown - 1; i < model_.queue.size(); ++i) {
            if (model_.fileIdAt(model_.pictureFolder, model_.queue[i]) != 0 &&
                model_.pictures().entries.count(model_.queue[i]) != 0) {
                candidates.push_back(&model_.queue[i]);
            }
        }
        return candidates.empty() ? nullptr : candidates[pick(random_, candidates.size())];
    }

    void removeQueued() {
        const std::string* name = queuedFile();
        if (name == nullptr) {
            return;
        }
        log("outside: remove " + printable(*name).toStdString());
        QCOMPARE(unlink((model_.pictures().path + "/" + *name).c_str()), 0);
        model_.pictures().entries.erase(*name);
    }

    // Replaced by a save that renames over it, or (where the file system tells a reused inode
    // number from the old file) by one that deletes and writes anew.
    void replaceFile(std::size_t folder, const std::string& name) {
        // ntfs-3g leaves a stray entry "KKKKKK" beside a name of 243 bytes that a file is
        // renamed over: a fault of that driver's, not of the program's.
        if (name.size() > 200 && !model_.placeOf(folder).keepsGenerations) {
            log("  left as it is: a long name on a file system without generations");
            return;
        }
        const PathText path = model_.folders[folder].path + "/" + name;
        Picture picture = newPicture(pictureContent(random_) + "new", 0644);
        if (model_.placeOf(folder).keepsGenerations && chance(random_, 0.5)) {
            QCOMPARE(unlink(path.c_str()), 0);
            writeBytes(path, picture.bytes);
        } else {
            const PathText temporary = model_.folders[folder].path + "/.replacement";
            writeBytes(temporary, picture.bytes);
            QCOMPARE(rename(temporary.c_str(), path.c_str()), 0);
        }
        settle(folder, path, picture);
        model_.folders[folder].entries[name] = {Kind::file, picture};
    }

    void replaceQueued() {
        const std::string* name = queuedFile();
        if (name == nullptr) {
            return;
        }
        log("outside: replace " + printable(*name).toStdString());
        replaceFile(model_.pictureFolder, *name);
    }

    void addNamesake(const std::string& shownName, Kind kind) {
        const std::size_t folder = model_.saveFolders[pick(random_, model_.saveFolders.size())];
        const std::string name = numberedName(shownName, static_cast<int>(pick(random_, 2)));
        if (model_.folders[folder].removed || model_.entryAt(folder, name) != nullptr ||
            !model_.placeOf(folder).accepts(name)) {
            return;
        }
        const PathText path = model_.folders[folder].path + "/" + name;
        log("outside: namesake " + printable(path).toStdString());
        if (kind == Kind::file) {
            createFile(folder, name, newPicture(someBytes(random_), 0644));
            return;
        }
        if (kind == Kind::folder) {
            makeFolder(path);
        } else if (symlink("nowhere", path.c_str()) != 0) {
            return; // a file system without links
        }
        model_.folders[folder].entries[name] = {kind, {}};
    }

    void removeSaveFolder() {
        const std::size_t folder = model_.saveFolders[pick(random_, model_.saveFolders.size())];
        if (folder == model_.pictureFolder || folder == insideFolder_ ||
            model_.folders[folder].removed) {
            return;
        }
        log("outside: remove save folder " + printable(model_.folders[folder].path).toStdString());
        QVERIFY(removeTree(model_.folders[folder].path));
        model_.folders[folder].entries.clear();
        model_.folders[folder].removed = true;
    }

    void replaceFiledCopy() {
        if (!model_.filedCopy || model_.folders[model_.filedFolder].removed ||
            model_.fileIdAt(model_.filedFolder, model_.filedName) == 0) {
            return;
        }
        log("outside: replace the filed copy");
        replaceFile(model_.filedFolder, model_.filedName);
    }

    Random random_;
    unsigned seed_;
    std::vector<Place>& places_;
    PathText homeLink_;
    std::size_t homePlace_ = homePlace;
    std::map<std::size_t, PathText> ownFolders_;
    Model model_;
    std::size_t insideFolder_ = SIZE_MAX;
    QStringList log_;
};

// What the sequences with the picture directory on one file system came to.
struct Tally {
    int sequences = 0;
    int steps = 0;
    int lost = 0;
    int differences = 0;
};

} // namespace

class TestActionSequences : public QObject {
    Q_OBJECT
  public:
    TestActionSequences(const QString& homeBase, const PathText& homeLink)
        : homeBase_(homeBase), homeLink_(homeLink) {}

  private Q_SLOTS:
    void initTestCase() {
        setReadAheadListener(decodeAhead);
        places_.addHomeFileSystem(homeBase_.toStdString());
        QCOMPARE(symlink(places_.all()[homePlace].home.c_str(), homeLink_.c_str()), 0);
        if (!enterPrivateMountNamespace()) {
            qInfo("random action sequences on the home file system only: mounting "
                  "the others "
                  "needs root and a mount namespace of the test's own");
            return;
        }
        places_.mount(
            qEnvironmentVariable("PICSORT_SEQUENCE_MEDIA", mediumKinds().join(' ')).split(' '));
    }

    void randomSequencesActOnlyOnThePictureOnShow() {
        const int count = qEnvironmentVariableIsSet("PICSORT_SEQUENCES")
                              ? qEnvironmentVariableIntValue("PICSORT_SEQUENCES")
                              : 300;
        const unsigned first =
            qEnvironmentVariableIsSet("PICSORT_SEQUENCE_SEED")
                ? static_cast<unsigned>(qEnvironmentVariableIntValue("PICSORT_SEQUENCE_SEED"))
                : 1u;
        for (const Place& place : places_.all()) {
            qInfo("%s: names %s, modes %s, times to %ld ns, %s", qPrintable(place.name),
                  place.caseBlind ? "blind to case" : "in their case",
                  place.keepsModes ? "kept" : "not kept", place.timeTolerance,
                  place.keepsTrash ? "a trash at its top" : "no trash at its top");
        }
        std::vector<Tally> tallies(places_.all().size());
        for (int i = 0; i < count && !QTest::currentTestFailed(); ++i) {
            runSequence(first + static_cast<unsigned>(i), tallies);
        }
        for (std::size_t place = 0; place < places_.all().size(); ++place) {
            const Tally& tally = tallies[place];
            recordFigure(QStringLiteral("random action sequences on %1: %2 random action "
                                        "sequences, %3 steps, %4 lost, %5 differences")
                             .arg(places_.all()[place].name)
                             .arg(tally.sequences)
                             .arg(tally.steps)
                             .arg(tally.lost)
                             .arg(tally.differences));
        }
        qInfo("random action sequences: seeds %u to %u", first,
              first + static_cast<unsigned>(count) - 1);
    }

  private:
    void runSequence(unsigned seed, std::vector<Tally>& tallies) {
        const SequenceWatchdog watchdog(seed, places_.mountPoints());
        for (const Place& place : places_.all()) {
            moveAside(place.home + "/data/Trash", place.runs);
            moveAside(topTrashOf(place), place.runs);
        }
        const QDateTime since = QDateTime::currentDateTime();
        Sequence sequence(seed, places_.all(), homeLink_);
        QStringList problems;
        int steps = 0;
        {
            RecordingWindow window;
            WorkflowFixture fixture;
            setWindowOperations(&window);
            setFileShell(&shell_);
            sequence.arrange();
            if (!QTest::currentTestFailed()) {
                sequence.start(fixture.dialogs);
            }
            for (; steps < 24 && !sequence.ended() && !QTest::currentTestFailed() &&
                   problems.isEmpty();
                 ++steps) {
                sequence.step(fixture.dialogs, window);
                if (!QTest::currentTestFailed()) {
                    sequence.compareWindow(window);
                }
                // fusefat answers a read of a file that a read-ahead reads at the same time with
                // zeros now and then (seen here; the file reads whole a moment later): the
                // test's own reads wait for the program's.
                waitForReadAheads();
                problems = differences(sequence.model(), since);
            }
            waitForReadAheads();
            initSortState(); // lets go of the files it holds, before their folders go
        }
        Tally& tally = tallies[sequence.picturePlace()];
        ++tally.sequences;
        tally.steps += steps;
        tally.lost += countLost(problems);
        tally.differences += static_cast<int>(problems.size());
        if (!problems.isEmpty() || QTest::currentTestFailed()) {
            qWarning("seed %u; steps:\n  %s\nproblems:\n  %s", seed,
                     qPrintable(sequence.steps().join("\n  ")), qPrintable(problems.join("\n  ")));
        }
        if (!problems.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("seed %1 differs from the model").arg(seed)),
                         __FILE__, __LINE__);
        }
        // The media go with the run; the home file system is tidied at once.
        const auto home = sequence.ownFolders().find(homePlace);
        if (home != sequence.ownFolders().end()) {
            removeTree(home->second); // holds names that Qt cannot remove
        }
        // The home goes back to the home file system first: the sequence may have left it on a
        // medium that is now made afresh.
        unlink(homeLink_.c_str());
        QCOMPARE(symlink(places_.all()[homePlace].home.c_str(), homeLink_.c_str()), 0);
        places_.renewWorn(sequence.ownFolders());
    }

    QString homeBase_;
    PathText homeLink_;
    LinuxFileShell shell_;
    SequencePlaces places_;
};

// The home is a link, pointed for each sequence at a home on the file system drawn for it: GLib
// reads HOME and the data folder once, and looks at the file system behind them at every
// deletion.
int main(int argc, char** argv) {
    QTemporaryDir homeBase;
    const PathText homeLink = pathIn(homeBase.path(), "home");
    qputenv("HOME", QByteArray::fromStdString(homeLink));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(homeLink + "/data"));
    QApplication application(argc, argv);
    TestActionSequences test(homeBase.path(), homeLink);
    const int result = QTest::qExec(&test, argc, argv);
    removeTree(homeBase.path().toStdString());
    return result;
}

#include "test_action_sequences.moc"
