/*
 * Builds a sequence's starting layout from its random draws and records each folder and file in
 * state_.model. arrange runs the steps in a fixed order: save folders under a save root, then the
 * picture directory, which may reuse a save folder, then the home and its trash, then the
 * pictures. Each file system gets a single folder of the sequence's own through folderOn. At the
 * end, the save folders are listed as the program lists them and mapped back to model indices.
 */
#include "sequence_arrangement.h"

#include "files.h"
#include "files/directory_listing.h"
#include "files/file_identity.h"
#include "files/linux_file_shell.h"
#include "files/shell_file_operation.h"
#include "sorting/sort_state.h"

#include <QTest>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace

void Arrangement::arrange() {
    // A quarter of the time the save root lies on a drawn file system; otherwise it lies on the
    // home one.
    const std::size_t rootPlace = chance(state_.random, 0.25) ? drawPlace() : homePlace;
    const PathText root = folderOn(rootPlace) + "/saves";
    makeFolder(root);
    state_.log("save root on " + places_[rootPlace].name.toStdString());
    std::vector<std::string> names;
    for (const std::string& name : folderNames) {
        if (places_[rootPlace].accepts(name)) {
            names.push_back(name);
        }
    }
    std::shuffle(names.begin(), names.end(), state_.random);
    // At least one save folder, and one more than a draw bounded by min(4, accepted names).
    const std::size_t count = 1 + pick(state_.random, std::min<std::size_t>(4, names.size()));
    std::map<PathText, std::size_t> folderOfEntry;
    // Each i adds exactly one model folder, through the link or the plain folder. So model folder
    // i is save folder i until placePictureDirectory adds more.
    for (std::size_t i = 0; i < count; ++i) {
        const PathText entry = root + "/" + names[i];
        // Keyed by the entry in the save root, the path the program lists, even where the model
        // holds the link's target.
        folderOfEntry[entry] = i;
        if (chance(state_.random, 0.4) && placeThroughLink(entry, i)) {
            continue;
        }
        makeFolder(entry);
        state_.model.folders.push_back({entry, rootPlace, {}, false});
    }
    // The order matters: placeHome may put the home on the picture directory's place, placeTrash
    // reads that choice, and fillFolders may trash files, which needs the trash folder set.
    placePictureDirectory(count);
    placeHome();
    placeTrash();
    fillFolders();
    listSubfolders(root, sortState.saveFolders);
    QCOMPARE(sortState.saveFolders.size(), count); // every folder made, a link or not
    // The program's listing order decides the order of the model's saveFolders. at() throws on a
    // listed path that was not made here.
    for (const PathText& folder : sortState.saveFolders) {
        state_.model.saveFolders.push_back(folderOfEntry.at(folder));
    }
}

std::string Arrangement::drawStem() {
    constexpr std::size_t longestForFusefat = 100;
    const bool onFusefat =
        std::any_of(ownFolders_.begin(), ownFolders_.end(),
                    [&](const auto& used) { return places_[used.first].loopsOnLongNames; });
    const auto cutSomewhere = [&](const std::string& stem) {
        return std::any_of(ownFolders_.begin(), ownFolders_.end(),
                           [&](const auto& used) { return places_[used.first].cuts(stem); });
    };
    std::string stem;
    // Redraws until the stem suits every file system already used: no stem over 100 bytes where
    // any of them loops on long names, and none that any of them would cut.
    do {
        stem = nameStems[pick(state_.random, nameStems.size())];
    } while ((onFusefat && stem.size() > longestForFusefat) || cutSomewhere(stem));
    return stem;
}

PathText Arrangement::folderOn(std::size_t place) {
    const auto made = ownFolders_.find(place);
    if (made != ownFolders_.end()) {
        return made->second;
    }
    // Named after the seed, so seed 7 gives runs + "/s7". It is cached, so a place gets one folder
    // per sequence.
    const PathText folder = places_[place].runs + "/s" + std::to_string(seed_);
    makeFolder(folder);
    ownFolders_[place] = folder;
    return folder;
}

bool Arrangement::placeThroughLink(const PathText& entry, std::size_t i) {
    const std::size_t place = drawPlace();
    const PathText elsewhere = folderOn(place) + "/elsewhere";
    // The result is not checked, since an earlier i may already have made this folder on the same
    // place.
    mkdir(elsewhere.c_str(), 0755);
    const PathText real = elsewhere + "/" + std::to_string(i);
    // The link is made before its target, and the target folder is created only once the link
    // exists.
    if (symlink(real.c_str(), entry.c_str()) != 0) {
        return false;
    }
    makeFolder(real);
    // The share keeps the link but cannot give it back (sshfs answers EPERM to readlink).
    struct stat status {};
    // stat follows the link. Where it cannot reach the target, the link is removed and arrange
    // makes a plain folder instead.
    if (stat(entry.c_str(), &status) != 0) {
        unlink(entry.c_str());
        return false;
    }
    // The model records the real target and its place, since that file system decides modes, names
    // and times.
    state_.model.folders.push_back({real, place, {}, false});
    state_.log("save folder " + std::to_string(i) + " is a link to " +
               places_[place].name.toStdString());
    return true;
}

void Arrangement::placePictureDirectory(std::size_t count) {
    // Four layouts: 0 a folder of its own, 1 a save folder itself, 2 a link in the home folder to
    // a save folder, 3 a folder inside a save folder.
    const std::size_t kind = pick(state_.random, 4);
    const std::size_t folder = pick(state_.random, count);
    if (kind == 0) {
        const std::size_t place = drawPlace();
        state_.model.pictureDirectory = folderOn(place) + "/pictures";
        makeFolder(state_.model.pictureDirectory);
        state_.model.folders.push_back({state_.model.pictureDirectory, place, {}, false});
        state_.model.pictureFolder = state_.model.folders.size() - 1;
        state_.log("picture directory: its own folder on " + places_[place].name.toStdString());
    } else if (kind == 1) {
        state_.model.pictureDirectory = state_.model.folders[folder].path;
        state_.model.pictureFolder = folder;
        state_.log("picture directory: a save folder");
    } else if (kind == 2) {
        // Only the path goes through the link. pictureFolder names the save folder, so changes
        // land in its model entries.
        state_.model.pictureDirectory = folderOn(homePlace) + "/link";
        QCOMPARE(symlink(state_.model.folders[folder].path.c_str(),
                         state_.model.pictureDirectory.c_str()),
                 0);
        state_.model.pictureFolder = folder;
        state_.log("picture directory: a link to a save folder");
    } else {
        state_.model.pictureDirectory = state_.model.folders[folder].path + "/inner";
        makeFolder(state_.model.pictureDirectory);
        // inner is both an entry of its save folder and a model folder of its own, on the same
        // place.
        state_.model.folders[folder].entries["inner"] = {Kind::folder, {}};
        state_.model.folders.push_back(
            {state_.model.pictureDirectory, state_.model.folders[folder].place, {}, false});
        state_.model.pictureFolder = state_.model.folders.size() - 1;
        // Spared so that removeSaveFolder never takes the picture directory with it.
        outside_.spare(folder);
        state_.log("picture directory: inside a save folder");
    }
}

void Arrangement::placeHome() {
    // Three times in ten, the home lies on the picture directory's place.
    homePlace_ = chance(state_.random, 0.3) ? state_.model.picturePlace() : homePlace;
    // Any earlier link is removed first, its result ignored, so symlink can make the new one.
    unlink(homeLink_.c_str());
    QCOMPARE(symlink(places_[homePlace_].home.c_str(), homeLink_.c_str()), 0);
    state_.log("home on " + places_[homePlace_].name.toStdString());
}

void Arrangement::placeTrash() {
    const Place& pictures = places_[state_.model.picturePlace()];
    // With the home on the same place, the home's data/Trash is used. Otherwise a top-of-mount
    // trash is used where the place keeps one. Failing both, trashFolder is left as it was, and an
    // empty value means no trash.
    if (homePlace_ == state_.model.picturePlace()) {
        state_.model.trashFolder = pictures.home + "/data/Trash";
    } else if (pictures.keepsTrash) {
        state_.model.trashFolder = topTrashOf(pictures);
        state_.model.trashTop = pictures.root;
    }
}

void Arrangement::fillFolders() {
    const std::size_t pictures = 2 + pick(state_.random, 7);
    std::vector<QByteArray> made;
    for (std::size_t i = 0; i < pictures; ++i) {
        QByteArray bytes = pictureContent(state_.random);
        // After the first picture, one in five copies an earlier picture's bytes. The copy is
        // still pushed to made, so later duplicates may copy it in turn.
        if (!made.empty() && chance(state_.random, 0.2)) {
            bytes = made[pick(state_.random, made.size())]; // a duplicate
        }
        made.push_back(bytes);
        const std::string name =
            drawStem() + acceptedExtensions[pick(state_.random, acceptedExtensions.size())];
        // A name already taken or refused gets no picture, yet the save-folder namesake below is
        // still tried with it.
        if (state_.model.entryAt(state_.model.pictureFolder, name) == nullptr &&
            state_.model.placeOf(state_.model.pictureFolder).accepts(name)) {
            if (chance(state_.random, 0.25)) {
                trashAnEarlierCard(name);
            }
            const mode_t modes[] = {0600, 0644, 0444};
            outside_.createFile(state_.model.pictureFolder, name,
                                state_.newPicture(bytes, modes[pick(state_.random, 3)]));
        }
        // The same name already in a save folder, so that filing numbers it.
        const std::size_t save = pick(state_.random, state_.model.folders.size());
        // save is drawn from every model folder, the picture directory's included, and only a
        // free, accepted name is written there.
        if (chance(state_.random, 0.3) && state_.model.entryAt(save, name) == nullptr &&
            state_.model.placeOf(save).accepts(name)) {
            outside_.createFile(save, name, state_.newPicture(someBytes(state_.random), 0644));
        }
    }
    if (chance(state_.random, 0.3)) {
        outside_.createFile(state_.model.pictureFolder, "notes.txt",
                            state_.newPicture("not a picture", 0644));
    }
    if (chance(state_.random, 0.3)) {
        addTwins();
    }
}

void Arrangement::trashAnEarlierCard(const std::string& name) {
    // Skipped where there is no trash, or where the name is longer than longestTrashedName.
    if (state_.model.trashFolder.empty() || name.size() > longestTrashedName) {
        return;
    }
    // Through the path the program was given: a record in the home trash names it so.
    const PathText path = state_.model.pictureDirectory + "/" + name;
    const QByteArray earlier = "an earlier card's " + someBytes(state_.random);
    // Runs before createFile writes the real picture at the same name, so the trashed file and the
    // new one share the path.
    writeBytes(path, earlier);
    LinuxFileShell shell;
    // The delete goes through LinuxFileShell with an exact request on this file's identity and no
    // confirmation or error dialog, and must return code 0.
    QCOMPARE(
        shell.perform(exactRequest(FO_DELETE, path, identityAt(path), noConfirmation | noErrorUi))
            .code,
        0);
    // The model's trash gets the record path for the name together with the earlier bytes.
    state_.model.trash.push_back(
        {state_.model.recordPathOf(name), state_.newPicture(earlier, 0644)});
    state_.log("an earlier card's " + printable(name).toStdString() + " in the trash");
}

void Arrangement::addTwins() {
    const std::string extension =
        acceptedExtensions[pick(state_.random, acceptedExtensions.size())];
    for (const char* stem : {"\xd5\xd5\xc6\xac", "\xe7\x85\xa7\xe7\x89\x87"}) {
        // Both stems share one extension. Each is created only where its name is free and
        // accepted, so just one twin may appear.
        if (state_.model.entryAt(state_.model.pictureFolder, stem + extension) == nullptr &&
            state_.model.placeOf(state_.model.pictureFolder).accepts(stem + extension)) {
            outside_.createFile(state_.model.pictureFolder, stem + extension,
                                state_.newPicture(someBytes(state_.random), 0644));
        }
    }
}
