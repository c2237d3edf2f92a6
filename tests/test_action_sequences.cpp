// Random sequences of actions, in random folder arrangements, each step checked against a small
// model of where every picture must be. The model is written from what a person expects of the
// tool, not from the code: a picture is filed under the first name not taken, deleted into the
// trash, and brought back by undo; a file that is no longer the picture on show is left alone.
//
//   PICSORT_SEQUENCES=N      how many sequences (default 300)
//   PICSORT_SEQUENCE_SEED=S  the first sequence's seed (default 1); a failure names its seed,
//                            and PICSORT_SEQUENCES=1 PICSORT_SEQUENCE_SEED=<seed> replays it.
#include "files/directory_listing.h"
#include "files/file_identity.h"
#include "files/linux_file_shell.h"
#include "sorting/deleting.h"
#include "sorting/filing.h"
#include "sorting/program_lifecycle.h"
#include "sorting/sort_state.h"
#include "sorting/startup.h"
#include "support/fakes.h"
#include "support/files.h"
#include "support/scene.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <ftw.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString trashFiles;

// ---- The model ------------------------------------------------------------------------------

struct Picture {
    int id = 0; // one file on the disk; a copy is another file
    QByteArray bytes;
    mode_t mode = 0644;
    int version = 0; // how often the file was written to in place
};

enum class Kind { file, folder, link };

struct Entry {
    Kind kind = Kind::file;
    Picture picture; // for files
};

struct Folder {
    PathText path; // where it really is
    std::map<std::string, Entry> entries;
    bool removed = false;
};

struct Trashed {
    PathText original;
    Picture picture;
};

const std::vector<std::string> acceptedExtensions{".jpg", ".JPEG", ".JPG", ".jpeg",
                                                  ".BMP", ".bmp",  ".png", ".PNG"};
constexpr std::size_t longestName = 255;
// The trash keeps a record named after the file with ".trashinfo" added.
constexpr std::size_t longestTrashedName = longestName - 10;

std::string extensionPart(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string numberedName(const std::string& name, int number) {
    if (number == 0) {
        return name;
    }
    const std::string extension = extensionPart(name);
    return name.substr(0, name.size() - extension.size()) + "(" + std::to_string(number) + ")" +
           extension;
}

struct Model {
    std::vector<Folder> folders;
    std::size_t pictureFolder = 0;
    PathText pictureDirectory;            // as the program was given it
    std::vector<std::size_t> saveFolders; // the program's save folders, as folders
    std::vector<std::string> queue;
    std::size_t shown = 0; // 1-based
    int shownId = 0;       // 0: no file was on show
    int shownVersion = 0;
    bool ended = false;
    int processed = 0;
    std::vector<Trashed> trash;
    int nextId = 1;

    LastAction last = LastAction::None;
    bool filedCopy = false;
    std::size_t filedFolder = 0;
    std::string filedName;
    int filedCopyId = 0;
    bool deletionTrashed = false;
    std::string deletedName;
    Picture deleted;

    Folder& pictures() { return folders[pictureFolder]; }

    const Entry* entryAt(std::size_t folder, const std::string& name) const {
        const auto found = folders[folder].entries.find(name);
        return found == folders[folder].entries.end() ? nullptr : &found->second;
    }

    const Picture* fileAt(std::size_t folder, const std::string& name) const {
        const Entry* entry = entryAt(folder, name);
        return entry != nullptr && entry->kind == Kind::file ? &entry->picture : nullptr;
    }

    int fileIdAt(std::size_t folder, const std::string& name) const {
        const Picture* picture = fileAt(folder, name);
        return picture != nullptr ? picture->id : 0;
    }

    void showNext() {
        ++shown;
        if (shown > queue.size()) {
            ended = true;
            return;
        }
        const Picture* picture = fileAt(pictureFolder, queue[shown - 1]);
        shownId = picture != nullptr ? picture->id : 0;
        shownVersion = picture != nullptr ? picture->version : 0;
    }

    // The file at the name is the one that was shown, as it was shown.
    bool stillOnShow(const std::string& name) const {
        const Picture* picture = fileAt(pictureFolder, name);
        return shownId != 0 && picture != nullptr && picture->id == shownId &&
               picture->version == shownVersion;
    }

    // The first numbered name from 1 on where no entry of any kind stands; empty when it would
    // be too long.
    std::string freeNumberedName(const std::string& name) const {
        for (int number = 1;; ++number) {
            const std::string candidate = numberedName(name, number);
            if (candidate.size() > longestName) {
                return {};
            }
            if (entryAt(pictureFolder, candidate) == nullptr) {
                return candidate;
            }
        }
    }

    // Returns whether the person is told that the filing did not happen.
    bool file(std::size_t position) {
        if (ended || position >= saveFolders.size()) {
            return false;
        }
        ++processed;
        last = LastAction::Filed;
        filedCopy = false;
        const bool told = !fileOnShow(saveFolders[position]);
        showNext();
        return told;
    }

    bool fileOnShow(std::size_t folder) {
        const std::string& source = queue[shown - 1];
        if (!stillOnShow(source) || folders[folder].removed) {
            return false;
        }
        int number = 0;
        std::string target = source;
        while (target.size() <= longestName && entryAt(folder, target) != nullptr &&
               entryAt(folder, target)->kind != Kind::folder) {
            target = numberedName(source, ++number);
        }
        if (target.size() > longestName || entryAt(folder, target) != nullptr) {
            return false;
        }
        Picture copy = pictures().entries[source].picture;
        copy.id = nextId++;
        folders[folder].entries[target] = {Kind::file, copy};
        pictures().entries.erase(source);
        filedCopy = true;
        filedFolder = folder;
        filedName = target;
        filedCopyId = copy.id;
        return true;
    }

    bool remove() {
        if (ended) {
            return false;
        }
        ++processed;
        last = LastAction::Deleted;
        deletionTrashed = false;
        deletedName = queue[shown - 1];
        const bool told = !trashOnShow();
        showNext();
        return told;
    }

    bool trashOnShow() {
        if (!stillOnShow(deletedName) || deletedName.size() > longestTrashedName) {
            return false;
        }
        deleted = pictures().entries[deletedName].picture;
        trash.push_back({pictureDirectory + "/" + deletedName, deleted});
        pictures().entries.erase(deletedName);
        deletionTrashed = true;
        return true;
    }

    // Returns whether the person is told something: that undo could not, or where it put the
    // picture when its name was taken.
    bool undo() {
        if (ended) {
            return false;
        }
        if (last == LastAction::Filed) {
            return undoFiling();
        }
        if (last == LastAction::Deleted) {
            return undoDeletion();
        }
        return false;
    }

    bool undoFiling() {
        const Entry* copy =
            folders[filedFolder].removed ? nullptr : entryAt(filedFolder, filedName);
        if (!filedCopy || copy == nullptr || copy->kind == Kind::folder) {
            return false;
        }
        if (fileIdAt(filedFolder, filedName) != filedCopyId) {
            return true;
        }
        if (filedFolder == pictureFolder) {
            return false;
        }
        std::string name = filedName;
        const bool taken = entryAt(pictureFolder, name) != nullptr;
        if (taken) {
            name = freeNumberedName(filedName);
        }
        if (!name.empty()) {
            pictures().entries[name] = folders[filedFolder].entries[filedName];
            folders[filedFolder].entries.erase(filedName);
        }
        return taken;
    }

    bool undoDeletion() {
        if (!deletionTrashed) {
            return true;
        }
        const auto inTrash = std::find_if(trash.begin(), trash.end(), [&](const Trashed& item) {
            return item.picture.id == deleted.id;
        });
        if (inTrash != trash.end()) {
            if (entryAt(pictureFolder, deletedName) != nullptr) {
                return true;
            }
            pictures().entries[deletedName] = {Kind::file, inTrash->picture};
            trash.erase(inTrash);
            return false;
        }
        if (fileIdAt(pictureFolder, deletedName) == deleted.id) {
            return false; // an earlier undo put it back
        }
        const bool taken = entryAt(pictureFolder, deletedName) != nullptr;
        const std::string name = taken ? freeNumberedName(deletedName) : deletedName;
        if (!name.empty()) {
            Picture written = deleted;
            written.id = nextId++;
            written.version = 0;
            pictures().entries[name] = {Kind::file, written};
            deleted = written;
            deletedName = name;
        }
        return taken;
    }
};

// ---- The disk, read back --------------------------------------------------------------------

struct Found {
    Kind kind = Kind::file;
    QByteArray bytes;
    mode_t mode = 0;
};

std::map<std::string, Found> entriesOnDisk(const PathText& folder) {
    std::map<std::string, Found> found;
    for (const std::string& name : namesIn(folder)) {
        const PathText path = folder + "/" + name;
        struct stat status {};
        lstat(path.c_str(), &status);
        const Kind kind = S_ISDIR(status.st_mode)   ? Kind::folder
                          : S_ISLNK(status.st_mode) ? Kind::link
                                                    : Kind::file;
        found[name] = {kind, kind == Kind::file ? bytesOf(path) : QByteArray(),
                       status.st_mode & 07777};
    }
    return found;
}

QString printable(const std::string& text) {
    return QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding("/()&<>"));
}

// What differs between the model and the disk, in words; empty when nothing does.
QStringList differences(const Model& model, const PathText& trash) {
    QStringList problems;
    for (const Folder& folder : model.folders) {
        if (folder.removed) {
            continue;
        }
        const auto found = entriesOnDisk(folder.path);
        for (const auto& [name, entry] : folder.entries) {
            const auto there = found.find(name);
            const QString where = printable(folder.path + "/" + name);
            if (there == found.end()) {
                problems << "missing: " + where;
            } else if (there->second.kind != entry.kind) {
                problems << "another kind of entry: " + where;
            } else if (entry.kind == Kind::file && (there->second.bytes != entry.picture.bytes ||
                                                    there->second.mode != entry.picture.mode)) {
                problems << "other bytes or mode: " + where;
            }
        }
        for (const auto& [name, entry] : found) {
            if (folder.entries.count(name) == 0) {
                problems << "unexpected: " + printable(folder.path + "/" + name);
            }
        }
    }
    std::vector<std::pair<PathText, QByteArray>> expected;
    for (const Trashed& item : model.trash) {
        expected.emplace_back(item.original, item.picture.bytes);
    }
    std::vector<std::pair<PathText, QByteArray>> trashed;
    for (const std::string& name : namesIn(trash + "/files")) {
        const QByteArray info = bytesOf(trash + "/info/" + name + ".trashinfo");
        const auto start = info.indexOf("\nPath=") + 6;
        const QByteArray original = info.mid(start, info.indexOf('\n', start) - start);
        trashed.emplace_back(QByteArray::fromPercentEncoding(original).toStdString(),
                             bytesOf(trash + "/files/" + name));
    }
    if (namesIn(trash + "/info").size() != trashed.size()) {
        problems << "trash records without their files";
    }
    std::sort(expected.begin(), expected.end());
    std::sort(trashed.begin(), trashed.end());
    for (const auto& item : expected) {
        if (std::find(trashed.begin(), trashed.end(), item) == trashed.end()) {
            problems << "not in the trash: " + printable(item.first);
        }
    }
    for (const auto& item : trashed) {
        if (std::find(expected.begin(), expected.end(), item) == expected.end()) {
            problems << "unexpected in the trash: " + printable(item.first);
        }
    }
    return problems;
}

// ---- Arrangements and steps -----------------------------------------------------------------

// Removes a folder with all it holds, by the exact bytes of every name.
bool removeTree(const PathText& folder) {
    const auto removeEntry = [](const char* path, const struct stat*, int, FTW*) {
        return remove(path);
    };
    return nftw(folder.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

void emptyTrash(const PathText& trash) {
    for (const char* part : {"/files", "/info"}) {
        removeTree(trash + part);
    }
}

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

const std::vector<std::string> nameStems{
    "a",
    "A",
    "photo",
    "photo(1)",
    "\xe7\x85\xa7\xe7\x89\x87", // 照片 in UTF-8
    "\xd5\xd5\xc6\xac",         // 照片 in code page 936
    "\xff\xfe",                 // neither
    "Tom&Jerry",
    "<b>bold",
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

class Sequence {
  public:
    Sequence(unsigned seed, const QString& base, const PathText& trash, bool generationsKept)
        : random_(seed), base_(base.toStdString()), trash_(trash),
          generationsKept_(generationsKept) {}

    // Builds the folders and pictures, then starts the program on them.
    void arrange() {
        const PathText root = base_ + "/saves";
        makeFolder(root);
        makeFolder(base_ + "/elsewhere");
        const std::size_t count = 1 + pick(random_, 4);
        std::vector<std::string> names = folderNames;
        std::shuffle(names.begin(), names.end(), random_);
        std::map<PathText, std::size_t> folderOfEntry;
        for (std::size_t i = 0; i < count; ++i) {
            const PathText entry = root + "/" + names[i];
            PathText real = entry;
            if (chance(random_, 0.3)) {
                real = base_ + "/elsewhere/" + std::to_string(i);
                QCOMPARE(symlink(real.c_str(), entry.c_str()), 0);
                log("save folder " + printable(names[i]).toStdString() + " is a link");
            }
            makeFolder(real);
            model_.folders.push_back({real, {}, false});
            folderOfEntry[entry] = i;
        }
        placePictureDirectory(count);
        fillFolders();
        listSubfolders(root, sortState.saveFolders);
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
        model_.showNext();
    }

    // One action or one change from outside; then the disk must be what the model says.
    void step(const WorkflowFixture& fixture) {
        const qsizetype toldBefore = fixture.dialogs.messages.size() +
                                     static_cast<qsizetype>(fixture.window.statuses.size());
        if (!model_.ended && chance(random_, 0.3)) {
            changeFromOutside();
            return;
        }
        const std::size_t choice = pick(random_, 10);
        bool expectTold = false;
        if (choice < 5) {
            const std::size_t position = pick(random_, model_.saveFolders.size() + 1);
            log("file:" + std::to_string(position));
            expectTold = model_.file(position);
            filePicture(static_cast<int>(position));
        } else if (choice < 8) {
            log("delete");
            expectTold = model_.remove();
            deletePicture();
        } else {
            log("undo");
            expectTold = model_.undo();
            undoLastAction();
        }
        const qsizetype toldAfter = fixture.dialogs.messages.size() +
                                    static_cast<qsizetype>(fixture.window.statuses.size());
        QVERIFY2((toldAfter > toldBefore) == expectTold,
                 expectTold ? "the person was not told" : "the person was told of nothing");
        QCOMPARE(sortState.processedCount, model_.processed);
        QCOMPARE(programEnded(), model_.ended);
    }

    bool ended() const { return model_.ended; }
    const Model& model() const { return model_; }
    const QStringList& steps() const { return log_; }

  private:
    void log(const std::string& line) { log_ << QString::fromStdString(line); }

    void placePictureDirectory(std::size_t count) {
        const std::size_t kind = pick(random_, 4);
        const std::size_t folder = pick(random_, count);
        if (kind == 0) {
            model_.pictureDirectory = base_ + "/pictures";
            makeFolder(model_.pictureDirectory);
            model_.folders.push_back({model_.pictureDirectory, {}, false});
            model_.pictureFolder = model_.folders.size() - 1;
            log("picture directory: its own folder");
        } else if (kind == 1) {
            model_.pictureDirectory = model_.folders[folder].path;
            model_.pictureFolder = folder;
            log("picture directory: a save folder");
        } else if (kind == 2) {
            model_.pictureDirectory = base_ + "/link";
            QCOMPARE(symlink(model_.folders[folder].path.c_str(), model_.pictureDirectory.c_str()),
                     0);
            model_.pictureFolder = folder;
            log("picture directory: a link to a save folder");
        } else {
            model_.pictureDirectory = model_.folders[folder].path + "/inner";
            makeFolder(model_.pictureDirectory);
            model_.folders[folder].entries["inner"] = {Kind::folder, {}};
            model_.folders.push_back({model_.pictureDirectory, {}, false});
            model_.pictureFolder = model_.folders.size() - 1;
            insideFolder_ = folder;
            log("picture directory: inside a save folder");
        }
    }

    void fillFolders() {
        const std::size_t pictures = 2 + pick(random_, 7);
        std::vector<Picture> made;
        for (std::size_t i = 0; i < pictures; ++i) {
            Picture picture{model_.nextId++, someBytes(random_), 0644};
            if (!made.empty() && chance(random_, 0.2)) {
                picture.bytes = made[pick(random_, made.size())].bytes; // a duplicate
            }
            const mode_t modes[] = {0600, 0644, 0444};
            picture.mode = modes[pick(random_, 3)];
            made.push_back(picture);
            const std::string name = nameStems[pick(random_, nameStems.size())] +
                                     acceptedExtensions[pick(random_, acceptedExtensions.size())];
            if (model_.entryAt(model_.pictureFolder, name) == nullptr) {
                createFile(model_.pictureFolder, name, picture);
            }
            // The same name already in a save folder, so that filing numbers it.
            const std::size_t save = pick(random_, model_.folders.size());
            if (chance(random_, 0.3) && model_.entryAt(save, name) == nullptr) {
                createFile(save, name, {model_.nextId++, someBytes(random_), 0644});
            }
        }
        if (chance(random_, 0.3)) {
            createFile(model_.pictureFolder, "notes.txt", {model_.nextId++, "not a picture", 0644});
        }
        if (chance(random_, 0.3)) {
            addTwins();
        }
    }

    // Two names that read the same: 照片 in code page 936 bytes and in UTF-8.
    void addTwins() {
        const std::string extension = acceptedExtensions[pick(random_, acceptedExtensions.size())];
        for (const char* stem : {"\xd5\xd5\xc6\xac", "\xe7\x85\xa7\xe7\x89\x87"}) {
            if (model_.entryAt(model_.pictureFolder, stem + extension) == nullptr) {
                createFile(model_.pictureFolder, stem + extension,
                           {model_.nextId++, someBytes(random_), 0644});
            }
        }
    }

    void createFile(std::size_t folder, const std::string& name, const Picture& picture) {
        const PathText path = model_.folders[folder].path + "/" + name;
        writeBytes(path, picture.bytes);
        QCOMPARE(chmod(path.c_str(), picture.mode), 0);
        model_.folders[folder].entries[name] = {Kind::file, picture};
    }

    void changeFromOutside() {
        const std::size_t choice = pick(random_, 9);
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
        } else {
            emptyTheTrash();
        }
    }

    // Written to in place, as an editor that saves into the same file does: the same file, with
    // other bytes (and another size, so that even a coarse clock tells).
    void rewriteQueued() {
        const std::string* name = queuedFile();
        if (name == nullptr) {
            return;
        }
        log("outside: rewrite in place " + printable(*name).toStdString());
        Picture& picture = model_.pictures().entries[*name].picture;
        picture.bytes += "rewritten";
        ++picture.version;
        writeBytes(model_.pictures().path + "/" + *name, picture.bytes);
    }

    void emptyTheTrash() {
        log("outside: empty the trash");
        emptyTrash(trash_);
        model_.trash.clear();
    }

    // A queued picture, the one on show or a later one, with a file standing at its name.
    const std::string* queuedFile() {
        std::vector<const std::string*> candidates;
        for (std::size_t i = model_.shown - 1; i < model_.queue.size(); ++i) {
            if (model_.fileIdAt(model_.pictureFolder, model_.queue[i]) != 0) {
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
        const PathText path = model_.folders[folder].path + "/" + name;
        const Picture picture{model_.nextId++, someBytes(random_) + "new", 0644};
        if (generationsKept_ && chance(random_, 0.5)) {
            QCOMPARE(unlink(path.c_str()), 0);
            writeBytes(path, picture.bytes);
        } else {
            const PathText temporary = model_.folders[folder].path + "/.replacement";
            writeBytes(temporary, picture.bytes);
            QCOMPARE(rename(temporary.c_str(), path.c_str()), 0);
        }
        QCOMPARE(chmod(path.c_str(), picture.mode), 0);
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
        if (model_.folders[folder].removed || model_.entryAt(folder, name) != nullptr) {
            return;
        }
        const PathText path = model_.folders[folder].path + "/" + name;
        log("outside: namesake " + printable(path).toStdString());
        if (kind == Kind::file) {
            createFile(folder, name, {model_.nextId++, someBytes(random_), 0644});
            return;
        }
        if (kind == Kind::folder) {
            makeFolder(path);
        } else {
            QCOMPARE(symlink("nowhere", path.c_str()), 0);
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
    PathText base_;
    PathText trash_;
    bool generationsKept_;
    Model model_;
    std::size_t insideFolder_ = SIZE_MAX;
    QStringList log_;
};

// Whether this file system tells a new file from an old one under a reused inode number.
bool keepsGenerations(const QString& folder) {
    const PathText probe = folder.toStdString() + "/probe";
    writeBytes(probe, "x");
    const bool kept = identityAt(probe).hasGeneration;
    unlink(probe.c_str());
    return kept;
}

} // namespace

class TestActionSequences : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void randomSequencesActOnlyOnThePictureOnShow() {
        const int count = qEnvironmentVariableIsSet("PICSORT_SEQUENCES")
                              ? qEnvironmentVariableIntValue("PICSORT_SEQUENCES")
                              : 300;
        const unsigned first =
            qEnvironmentVariableIsSet("PICSORT_SEQUENCE_SEED")
                ? static_cast<unsigned>(qEnvironmentVariableIntValue("PICSORT_SEQUENCE_SEED"))
                : 1u;
        const PathText trash = QFileInfo(trashFiles).path().toStdString();
        LinuxFileShell shell;
        int steps = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned seed = first + static_cast<unsigned>(i);
            steps += runSequence(seed, shell, trash);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        emptyTrash(trash);
        recordFigure(QStringLiteral("sequences: %1 random action sequences (seeds %2 to %3), "
                                    "%4 steps, 0 differences from the model")
                         .arg(count)
                         .arg(first)
                         .arg(first + static_cast<unsigned>(count) - 1)
                         .arg(steps));
    }

  private:
    static int runSequence(unsigned seed, LinuxFileShell& shell, const PathText& trash) {
        QTemporaryDir base;
        emptyTrash(trash);
        WorkflowFixture fixture;
        setFileShell(&shell);
        Sequence sequence(seed, base.path(), trash, keepsGenerations(base.path()));
        const auto fail = [&](const QStringList& problems) {
            qWarning("seed %u; steps:\n  %s\nproblems:\n  %s", seed,
                     qPrintable(sequence.steps().join("\n  ")), qPrintable(problems.join("\n  ")));
        };
        sequence.arrange();
        sequence.start(fixture.dialogs);
        int steps = 0;
        for (; steps < 24 && !sequence.ended() && !QTest::currentTestFailed(); ++steps) {
            sequence.step(fixture);
            const QStringList problems = differences(sequence.model(), trash);
            if (!problems.isEmpty()) {
                fail(problems);
                QTest::qFail(qPrintable(QStringLiteral("seed %1 differs from the model").arg(seed)),
                             __FILE__, __LINE__);
            }
        }
        if (QTest::currentTestFailed()) {
            fail({});
        }
        removeTree(base.path().toStdString()); // holds names that Qt cannot remove
        base.setAutoRemove(false);
        return steps;
    }
};

int main(int argc, char** argv) {
    TestActionSequences test;
    return runWithOwnTrash(test, argc, argv, trashFiles);
}

#include "test_action_sequences.moc"
