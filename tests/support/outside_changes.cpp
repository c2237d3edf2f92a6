/*
 * Makes the changes other programs would make to the sequence's folders, and records each one in
 * state_.model so the model keeps matching the disk. makeOne draws one change. Most changes first
 * choose a target: a queued picture through queuedFile, a save folder, the filed copy or the
 * trash. They return quietly when none fits. Every written file passes through settle, which sets
 * its mode and time and then stores in the Picture what the folder's file system kept, so later
 * comparisons use the kept values rather than the requested ones.
 */
#include "outside_changes.h"

#include "files.h"

#include <QTest>
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Swaps the case of ASCII letters only and leaves every other byte as it is, so multibyte names
// keep their bytes: "Img_01.JPG" becomes "iMG_01.jpg".
std::string flippedCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), [](char c) {
        return c >= 'a' && c <= 'z'   ? static_cast<char>(c - 32)
               : c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32)
                                      : c;
    });
    return name;
}

} // namespace

// The disk is written first. The entry is stored after writeFile has replaced the picture's mode
// and tolerance with what the place keeps.
void OutsideChanges::createFile(std::size_t folder, const std::string& name, Picture picture) {
    writeFile(folder, name, picture);
    state_.model.folders[folder].entries[name] = {Kind::file, picture};
}

// Needs a picture on show, since shown - 1 indexes the queue. The draw splits as 0 remove, 1
// replace, 2 to 4 a namesake, 5 a save folder removed, 6 the filed copy replaced, 7 a rewrite, 8
// the trash emptied, and anything else the undo name taken.
void OutsideChanges::makeOne() {
    const std::size_t choice = pick(state_.random, 10);
    const std::string shownName = state_.model.queue[state_.model.shown - 1];
    if (choice == 0) {
        removeQueued();
    } else if (choice == 1) {
        replaceQueued();
    } else if (choice <= 4) {
        // choice - 2 turns 2, 3 and 4 into the Kind with underlying value 0, 1 or 2.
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

void OutsideChanges::writeFile(std::size_t folder, const std::string& name, Picture& picture) {
    const PathText path = state_.model.folders[folder].path + "/" + name;
    writeBytes(path, picture.bytes);
    settle(folder, path, picture);
}

// Must run after the bytes are written, because writing moves the modification time. Where the
// place keeps no modes, the chmod is skipped and the place's fixed fileMode is recorded instead.
void OutsideChanges::settle(std::size_t folder, const PathText& path, Picture& picture) {
    const Place& place = state_.model.placeOf(folder);
    if (place.keepsModes) {
        QCOMPARE(chmod(path.c_str(), picture.mode), 0);
    }
    picture.mode = place.keepsModes ? picture.mode : place.fileMode;
    picture.timeTolerance = place.timeTolerance;
    // Access and modification time both become picture.modified. Flag 0 makes utimensat follow a
    // link at the path.
    const timespec times[2] = {picture.modified, picture.modified};
    QCOMPARE(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void OutsideChanges::rewriteQueued() {
    const std::string* name = queuedFile();
    if (name == nullptr) {
        return;
    }
    state_.log("outside: rewrite in place " + printable(*name).toStdString());
    // The model's picture is changed through a reference before the disk, so writeFile and settle
    // below update the stored entry itself.
    Picture& picture = state_.model.pictures().entries[*name].picture;
    // Appending keeps the old bytes as a prefix and adds nine more, so the new content is longer
    // than what the model held before.
    picture.bytes += "rewritten";
    picture.modified = someTimeLongAgo(state_.random);
    ++picture.version;
    if (!state_.model.placeOf(state_.model.pictureFolder).truncationFreesClusters) {
        writeFile(state_.model.pictureFolder, *name, picture);
        return;
    }
    // Opened without O_TRUNC, the file is never cut short. pwrite from offset 0 covers every old
    // byte because the new bytes are longer, and the file grows to the new size.
    const PathText path = state_.model.folders[state_.model.pictureFolder].path + "/" + *name;
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    QVERIFY2(fd >= 0, path.c_str());
    const auto size = static_cast<std::size_t>(picture.bytes.size());
    QCOMPARE(pwrite(fd, picture.bytes.constData(), size, 0), static_cast<ssize_t>(size));
    close(fd);
    settle(state_.model.pictureFolder, path, picture);
}

// Does nothing where no trash was placed for the picture directory. Otherwise the trash is handed
// to moveAside with the picture place's runs folder, and the model forgets every trashed record.
void OutsideChanges::emptyTheTrash() {
    if (state_.model.trashFolder.empty()) {
        return;
    }
    state_.log("outside: empty the trash");
    moveAside(state_.model.trashFolder, (*state_.model.places)[state_.model.picturePlace()].runs);
    state_.model.trash.clear();
}

// Acts only after a filing that left a copy or a deletion that went to the trash, the two cases
// whose undo puts a picture back under a known name.
void OutsideChanges::takeTheUndoName() {
    const bool filed = state_.model.last == LastAction::Filed && state_.model.filedCopy;
    const bool deleted = state_.model.last == LastAction::Deleted && state_.model.deletionTrashed;
    if (!filed && !deleted) {
        return;
    }
    const std::string original = filed ? state_.model.filedName : state_.model.deletedName;
    const std::string name = chance(state_.random, 0.3) ? flippedCase(original) : original;
    // Nothing is made where the model already has the name or the place refuses it.
    if (state_.model.entryAt(state_.model.pictureFolder, name) != nullptr ||
        !state_.model.placeOf(state_.model.pictureFolder).accepts(name)) {
        return;
    }
    state_.log("outside: a new " + printable(name).toStdString() + " where undo puts it back");
    createFile(state_.model.pictureFolder, name,
               state_.newPicture(pictureContent(state_.random), 0644));
}

// Scans from the picture on show (index shown - 1) to the queue's end. It keeps names that have
// both a nonzero file id on disk and an entry in the model, and draws one of them, or returns
// nullptr when none qualify. The pointer points into the queue, so it is valid only while the
// queue is unchanged.
const std::string* OutsideChanges::queuedFile() {
    std::vector<const std::string*> candidates;
    for (std::size_t i = state_.model.shown - 1; i < state_.model.queue.size(); ++i) {
        if (state_.model.fileIdAt(state_.model.pictureFolder, state_.model.queue[i]) != 0 &&
            state_.model.pictures().entries.count(state_.model.queue[i]) != 0) {
            candidates.push_back(&state_.model.queue[i]);
        }
    }
    return candidates.empty() ? nullptr : candidates[pick(state_.random, candidates.size())];
}

void OutsideChanges::removeQueued() {
    const std::string* name = queuedFile();
    if (name == nullptr) {
        return;
    }
    state_.log("outside: remove " + printable(*name).toStdString());
    // Removed from disk, then from the model; the name stays in the queue.
    QCOMPARE(unlink((state_.model.pictures().path + "/" + *name).c_str()), 0);
    state_.model.pictures().entries.erase(*name);
}

void OutsideChanges::replaceFile(std::size_t folder, const std::string& name) {
    // ntfs-3g leaves a stray entry "KKKKKK" beside a name of 243 bytes that a file is
    // renamed over: a fault of that driver's, not of the program's.
    const Place& place = state_.model.placeOf(folder);
    if (name.size() > 200 && !place.keepsGenerations) {
        state_.log("  left as it is: a long name on a file system without generations");
        return;
    }
    // A file written anew under the name could get the old one's number, and nothing would
    // tell the two apart.
    if (!place.keepsGenerations && !place.renamesOver) {
        state_.log("  left as it is: the driver does not rename over a file");
        return;
    }
    const PathText path = state_.model.folders[folder].path + "/" + name;
    Picture picture = state_.newPicture(pictureContent(state_.random) + "new", 0644);
    // Delete-and-write is taken only where generations tell the new file from the old. With both
    // ways available it is a coin toss. Without generations, the checks above leave the rename as
    // the only way.
    if (place.keepsGenerations && (!place.renamesOver || chance(state_.random, 0.5))) {
        QCOMPARE(unlink(path.c_str()), 0);
        writeBytes(path, picture.bytes);
    } else {
        // The new bytes are written in full under a temporary name in the same folder, then
        // renamed over the target.
        const PathText temporary = state_.model.folders[folder].path + "/.replacement";
        writeBytes(temporary, picture.bytes);
        QCOMPARE(rename(temporary.c_str(), path.c_str()), 0);
    }
    // settle runs on the final path after the rename, and the model entry is then overwritten with
    // the new picture.
    settle(folder, path, picture);
    state_.model.folders[folder].entries[name] = {Kind::file, picture};
}

void OutsideChanges::replaceQueued() {
    const std::string* name = queuedFile();
    if (name == nullptr) {
        return;
    }
    state_.log("outside: replace " + printable(*name).toStdString());
    replaceFile(state_.model.pictureFolder, *name);
}

void OutsideChanges::addNamesake(const std::string& shownName, Kind kind) {
    const std::size_t folder =
        state_.model.saveFolders[pick(state_.random, state_.model.saveFolders.size())];
    // The name comes from the shown picture's name through numberedName with a drawn 0 or 1.
    const std::string name = numberedName(shownName, static_cast<int>(pick(state_.random, 2)));
    // Removed folders, names already taken and names the place refuses are skipped with no change.
    if (state_.model.folders[folder].removed || state_.model.entryAt(folder, name) != nullptr ||
        !state_.model.placeOf(folder).accepts(name)) {
        return;
    }
    const PathText path = state_.model.folders[folder].path + "/" + name;
    state_.log("outside: namesake " + printable(path).toStdString());
    if (kind == Kind::file) {
        createFile(folder, name, state_.newPicture(someBytes(state_.random), 0644));
        return;
    }
    if (kind == Kind::folder) {
        makeFolder(path);
    } else if (symlink("nowhere", path.c_str()) != 0) {
        return; // a file system without links
    }
    // Folders and links are recorded with an empty Picture, as they have no bytes to compare.
    state_.model.folders[folder].entries[name] = {kind, {}};
}

void OutsideChanges::removeSaveFolder() {
    const std::size_t folder =
        state_.model.saveFolders[pick(state_.random, state_.model.saveFolders.size())];
    // The picture directory's folder and the spared one are never removed, nor is a folder removed
    // twice; spared_ keeps SIZE_MAX, matching no index, until spare is called.
    if (folder == state_.model.pictureFolder || folder == spared_ ||
        state_.model.folders[folder].removed) {
        return;
    }
    state_.log("outside: remove save folder " +
               printable(state_.model.folders[folder].path).toStdString());
    // The whole tree goes. The model then holds the folder as removed with no entries, which
    // addNamesake and replaceFiledCopy check.
    QVERIFY(removeTree(state_.model.folders[folder].path));
    state_.model.folders[folder].entries.clear();
    state_.model.folders[folder].removed = true;
}

void OutsideChanges::replaceFiledCopy() {
    // Acts only where the last filing left a copy, its folder still stands and a file is still at
    // the filed name.
    if (!state_.model.filedCopy || state_.model.folders[state_.model.filedFolder].removed ||
        state_.model.fileIdAt(state_.model.filedFolder, state_.model.filedName) == 0) {
        return;
    }
    state_.log("outside: replace the filed copy");
    replaceFile(state_.model.filedFolder, state_.model.filedName);
}
