/*
 * Keeps the folders and trash a person expects after each filing, deletion and undo, and lists how
 * the disk differs from them. file, remove and undo change the Model's folders, trash and
 * last-action fields and return whether the person is told something. showNext then moves along
 * the queue and records the shown file's id and version. stillOnShow checks against that id and
 * version, so a file replaced or rewritten from outside since it was shown is left alone.
 * differences compares each folder not removed, and the trash, with the disk; countLost counts the
 * differences that mean a picture lost.
 */
#include "sequence_model.h"

#include "files.h"

#include <algorithm>
#include <sys/stat.h>

// Only the last dot counts: "a.b.jpg" gives ".jpg", and "cat" gives an empty string.
std::string extensionPart(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// "cat.jpg" with 2 gives "cat(2).jpg"; "cat" with 1 gives "cat(1)".
std::string numberedName(const std::string& name, int number) {
    if (number == 0) {
        return name;
    }
    const std::string extension = extensionPart(name);
    return name.substr(0, name.size() - extension.size()) + "(" + std::to_string(number) + ")" +
           extension;
}

namespace {

// Only ASCII A to Z are lowered; every other byte, including each byte of a multibyte UTF-8
// letter, stays as it is.
std::string foldedCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return name;
}

// Characters that cards and Windows disks refuse, of which the program tells by name.
bool hasWindowsRefusedCharacter(const std::string& name) {
    // Control characters below 0x20 are refused as well as the listed ones.
    return name.find_first_of(":*?\"<>|\\") != std::string::npos ||
           std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

} // namespace

// An exact name is tried first. Only on a case-blind place does a linear scan follow, so "Cat.JPG"
// finds "cat.jpg"; the first twin in map order wins.
const Entry* Model::entryAt(std::size_t folder, const std::string& name) const {
    const auto& entries = folders[folder].entries;
    const auto found = entries.find(name);
    if (found != entries.end()) {
        return &found->second;
    }
    if (!placeOf(folder).caseBlind) {
        return nullptr;
    }
    const auto twin = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return foldedCase(entry.first) == foldedCase(name);
    });
    return twin != entries.end() ? &twin->second : nullptr;
}

const Picture* Model::fileAt(std::size_t folder, const std::string& name) const {
    const Entry* entry = entryAt(folder, name);
    return entry != nullptr && entry->kind == Kind::file ? &entry->picture : nullptr;
}

// Ids start at 1 from nextId, so 0 means no file here: nothing at the name, a folder or a link.
int Model::fileIdAt(std::size_t folder, const std::string& name) const {
    const Picture* picture = fileAt(folder, name);
    return picture != nullptr ? picture->id : 0;
}

// The id is kept; callers give a new one where the copy is another file. The tolerance keeps the
// coarser clock, and the version restarts because the copy has not been written in place.
Picture Model::copiedInto(Picture picture, std::size_t folder) const {
    const Place& place = placeOf(folder);
    picture.mode = place.keepsModes ? picture.mode & 0777 : place.fileMode;
    picture.timeTolerance = std::max(picture.timeTolerance, place.timeTolerance);
    picture.version = 0;
    return picture;
}

// For a top-of-mount trash the path is relative to trashTop, skipping its trailing slash:
// "/m/sequences/p" under trashTop "/m" gives "sequences/p/name".
PathText Model::recordPathOf(const std::string& name) const {
    if (trashTop.empty()) {
        return pictureDirectory + "/" + name;
    }
    return folders[pictureFolder].path.substr(trashTop.size() + 1) + "/" + name;
}

// Past the last picture only ended is set; shows is not counted. A queued file already gone leaves
// shownId 0, so no later filing or deletion touches it.
void Model::showNext() {
    ++shown;
    if (shown > queue.size()) {
        ended = true;
        return;
    }
    const Picture* picture = fileAt(pictureFolder, queue[shown - 1]);
    shownId = picture != nullptr ? picture->id : 0;
    shownVersion = picture != nullptr ? picture->version : 0;
    shownBytes = picture != nullptr ? picture->bytes : QByteArray();
    ++shows;
}

// Three of ten processed gives "[3\10]", one backslash.
void Model::captionProcessed() {
    caption = "[" + std::to_string(processed) + "\\" + std::to_string(queue.size()) + "]";
}

bool Model::stillOnShow(const std::string& name) const {
    const Picture* picture = fileAt(pictureFolder, name);
    return shownId != 0 && picture != nullptr && picture->id == shownId &&
           picture->version == shownVersion;
}

// Only the picture folder is searched, and the search ends empty once a numbered name passes
// longestName.
std::string Model::freeNumberedName(const std::string& name) const {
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

// processed and last are set before filing, so a refused filing still counts and is what undo
// looks at; filedCopy is cleared so that undo then finds nothing to bring back. A position out of
// range is not counted at all.
bool Model::file(std::size_t position) {
    if (ended || position >= saveFolders.size()) {
        return false;
    }
    ++processed;
    last = LastAction::Filed;
    filedCopy = false;
    refusalTold = false;
    const bool told = !fileOnShow(saveFolders[position]);
    showNext();
    if (!ended) {
        captionProcessed();
    }
    return told;
}

// The source is read before showNext moves on. The name is numbered while a file or link holds it:
// with "a.jpg" and "a(1).jpg" taken the copy goes to "a(2).jpg". A folder at the name ends the
// loop, and the check after it refuses the filing.
bool Model::fileOnShow(std::size_t folder) {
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
    // accepts asks the real file system; refusalTold is set only where a refused character
    // explains the refusal.
    if (!placeOf(folder).accepts(target)) {
        refusalTold = hasWindowsRefusedCharacter(target);
        return false;
    }
    // A new id, because the copy is another file; the source is then erased, so filing moves the
    // picture.
    Picture copy = copiedInto(*fileAt(pictureFolder, source), folder);
    copy.id = nextId++;
    folders[folder].entries[target] = {Kind::file, copy};
    pictures().entries.erase(source);
    filedCopy = true;
    filedFolder = folder;
    filedName = target;
    filedCopyId = copy.id;
    return true;
}

// Unlike file, the caption is updated before the picture moves on, even when this was the last
// one.
bool Model::remove() {
    if (ended) {
        return false;
    }
    ++processed;
    last = LastAction::Deleted;
    deletionTrashed = false;
    deletedName = queue[shown - 1];
    captionProcessed();
    const bool told = !trashOnShow();
    showNext();
    return told;
}

// The name must leave room for the record's name (longestTrashedName) unless this place's trash
// takes longer names. The picture is kept in deleted for undo.
bool Model::trashOnShow() {
    const bool fits =
        deletedName.size() <= longestTrashedName || placeOf(pictureFolder).trashTakesLongNames;
    if (!stillOnShow(deletedName) || !fits || trashFolder.empty()) {
        return false;
    }
    deleted = pictures().entries[deletedName].picture;
    trash.push_back({recordPathOf(deletedName), deleted});
    pictures().entries.erase(deletedName);
    deletionTrashed = true;
    return true;
}

// Only the last action is undone; with no action yet nothing is told.
bool Model::undo() {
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

// No copy made: nothing told. Copy gone or now a folder: nothing told. Another file at its name:
// told. Otherwise the copy goes back under its name, or under the first free numbered name and the
// person is told where. When no numbered name fits, nothing moves but the person is still told.
bool Model::undoFiling() {
    if (!filedCopy) {
        return false;
    }
    // A save folder removed since cannot give the copy back, and the undo says so.
    if (folders[filedFolder].removed) {
        return true;
    }
    const Entry* copy = entryAt(filedFolder, filedName);
    if (copy == nullptr || copy->kind == Kind::folder) {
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
        Entry moved = folders[filedFolder].entries[filedName];
        // The copy is converted only when crossing to another file system; on the same one it
        // keeps its id, mode and clock.
        if (folders[filedFolder].place != pictures().place) {
            moved.picture = copiedInto(moved.picture, pictureFolder);
        }
        pictures().entries[name] = moved;
        folders[filedFolder].entries.erase(filedName);
    }
    return taken;
}

// A deletion that never reached the trash is told. One still in the trash comes back unchanged,
// unless its name is now taken, which is told.
bool Model::undoDeletion() {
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
    // Past the trash, the picture is written anew from the remembered bytes as a new file. deleted
    // and deletedName follow it, so a repeated undo stops at the check above.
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

// Every byte except unreserved characters and "/()&<>" is percent-encoded, so the result is plain
// ASCII.
QString printable(const std::string& text) {
    return QString::fromLatin1(QByteArray::fromStdString(text).toPercentEncoding("/()&<>"));
}

namespace {

struct Found {
    Kind kind = Kind::file;
    QByteArray bytes;
    mode_t mode = 0;
    timespec modified{};
};

// lstat keeps links as links; bytes are read only for files, and the mode keeps the permission and
// special bits.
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
                       status.st_mode & 07777, status.st_mtim};
    }
    return found;
}

// Only the first difference is reported, checked in this order: bytes, mode, time. A time read
// back 5 ms off passes a tolerance of 10000000 ns.
QString fileDifference(const Found& there, const Picture& picture) {
    if (there.bytes != picture.bytes) {
        return QStringLiteral("other bytes (%1 bytes, not the %2 of the picture): ")
            .arg(there.bytes.size())
            .arg(picture.bytes.size());
    }
    if (there.mode != picture.mode) {
        return QStringLiteral("mode %1 for %2: ").arg(there.mode, 0, 8).arg(picture.mode, 0, 8);
    }
    if (std::labs(nanosecondsBetween(there.modified, picture.modified)) > picture.timeTolerance) {
        return QStringLiteral("modified at %1.%2, not %3.%4: ")
            .arg(there.modified.tv_sec)
            .arg(there.modified.tv_nsec, 9, 10, QChar('0'))
            .arg(picture.modified.tv_sec)
            .arg(picture.modified.tv_nsec, 9, 10, QChar('0'));
    }
    return {};
}

// Model names are matched exactly; any disk name the model lacks is reported as unexpected.
void compareFolder(const Folder& folder, QStringList& problems) {
    const auto found = entriesOnDisk(folder.path);
    for (const auto& [name, entry] : folder.entries) {
        const auto there = found.find(name);
        const QString where = printable(folder.path + "/" + name);
        if (there == found.end()) {
            problems << "missing: " + where;
        } else if (there->second.kind != entry.kind) {
            problems << "another kind of entry: " + where;
        } else if (entry.kind == Kind::file) {
            if (const QString difference = fileDifference(there->second, entry.picture);
                !difference.isEmpty()) {
                problems << difference + where;
            }
        }
    }
    for (const auto& [name, entry] : found) {
        if (folder.entries.count(name) == 0) {
            problems << "unexpected: " + printable(folder.path + "/" + name);
        }
    }
}

// The key is searched after a newline, so the record's header line must come first. Without a
// closing newline the value runs to the end of the record.
QByteArray valueIn(const QByteArray& record, const QByteArray& key) {
    const QByteArray start = "\n" + key + "=";
    const qsizetype at = record.indexOf(start);
    if (at < 0) {
        return {};
    }
    const qsizetype from = at + start.size();
    return record.mid(from, record.indexOf('\n', from) - from);
}

// What is wrong with a trash record, made since the given time; empty when it is whole.
QString recordProblem(const QByteArray& record, const QDateTime& since) {
    if (!record.startsWith("[Trash Info]\n") || valueIn(record, "Path").isEmpty()) {
        return QStringLiteral("a record without its Path: ");
    }
    const QByteArray date = valueIn(record, "DeletionDate");
    // The date has no zone and is read as local time. Two seconds of slack on each side allow for
    // its whole seconds.
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!when.isValid()) {
        return QStringLiteral("a record without its DeletionDate: ");
    }
    if (when < since.addSecs(-2) || when > QDateTime::currentDateTime().addSecs(2)) {
        return "a record deleted at " + QString::fromLatin1(date) + ": ";
    }
    return {};
}

// Entries pair the record's original path with the file's bytes. Matching only checks presence, so
// a duplicate on one side goes unreported. Records are counted separately to catch records whose
// file is gone.
void compareTrash(const Model& model, const QDateTime& since, QStringList& problems) {
    std::vector<std::pair<PathText, QByteArray>> expected;
    for (const Trashed& item : model.trash) {
        expected.emplace_back(item.original, item.picture.bytes);
    }
    std::vector<std::pair<PathText, QByteArray>> trashed;
    for (const std::string& name : namesIn(model.trashFolder + "/files")) {
        const QByteArray record = bytesOf(model.trashFolder + "/info/" + name + ".trashinfo");
        if (const QString problem = recordProblem(record, since); !problem.isEmpty()) {
            problems << problem + printable(name);
        }
        trashed.emplace_back(QByteArray::fromPercentEncoding(valueIn(record, "Path")).toStdString(),
                             bytesOf(model.trashFolder + "/files/" + name));
    }
    const std::size_t records = recordEntriesIn(model.trashFolder + "/info").size();
    if (records != trashed.size()) {
        problems << "trash records without their files";
    }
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
}

} // namespace

// Removed folders are skipped, and the trash is compared only where the model has one.
QStringList differences(const Model& model, const QDateTime& since) {
    QStringList problems;
    for (const Folder& folder : model.folders) {
        if (!folder.removed) {
            compareFolder(folder, problems);
        }
    }
    if (!model.trashFolder.empty()) {
        compareTrash(model, since, problems);
    }
    return problems;
}

// Only missing pictures and pictures absent from the trash count; unexpected entries or other
// differences do not.
int countLost(const QStringList& problems) {
    return static_cast<int>(std::count_if(problems.begin(), problems.end(), [](const QString& p) {
        return p.startsWith("missing: ") || p.startsWith("not in the trash: ");
    }));
}
