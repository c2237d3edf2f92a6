#pragma once

#include "sequence_places.h"
#include "sorting/sort_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

// What a person expects of the tool, written from the person's view and not from the code: a
// picture is filed under the first name not taken, deleted into the trash, and brought back by
// undo; a file that is no longer the picture on show is left alone. The model of the folders and
// the trash after each action, and what differs between it and the disk.

struct Picture {
    int id = 0; // one file on the disk; a copy is another file
    QByteArray bytes;
    mode_t mode = 0644;
    int version = 0; // how often the file was written to in place
    timespec modified{};
    long timeTolerance = 0; // the coarsest clock the file passed through
};

enum class Kind { file, folder, link };

struct Entry {
    Kind kind = Kind::file;
    Picture picture; // for files
};

struct Folder {
    PathText path; // where it really is
    std::size_t place = homePlace;
    std::map<std::string, Entry> entries;
    bool removed = false;
};

struct Trashed {
    PathText original; // as the trash's record names it
    Picture picture;
};

inline const std::vector<std::string> acceptedExtensions{".jpg", ".JPEG", ".JPG", ".jpeg",
                                                         ".BMP", ".bmp",  ".png", ".PNG"};
inline constexpr std::size_t longestName = 255;
// The trash keeps a record named after the file with ".trashinfo" added.
inline constexpr std::size_t longestTrashedName = longestName - 10;

// The name's last dot and what follows it; empty where it has no dot.
std::string extensionPart(const std::string& name);
// The name with "(number)" before its extension, as the program numbers a name taken; number 0
// leaves it as it is.
std::string numberedName(const std::string& name, int number);

// Where every picture must be, and what the window must show, after each action.
struct Model {
    std::vector<Place>* places = nullptr;
    std::vector<Folder> folders;
    std::size_t pictureFolder = 0;
    PathText pictureDirectory;            // as the program was given it
    std::vector<std::size_t> saveFolders; // the program's save folders, as folders
    std::vector<std::string> queue;
    std::size_t shown = 0; // 1-based
    int shownId = 0;       // 0: no file was on show
    int shownVersion = 0;
    QByteArray shownBytes; // what the window was given to show last
    int shows = 0;         // how often the window was given a picture
    std::string caption;   // the progress text the window was given last
    bool ended = false;
    int processed = 0;
    int nextId = 1;

    // The trash of the picture directory's mount, and how its records name a file.
    PathText trashFolder; // empty where the desktop keeps none there
    PathText trashTop;    // empty for the home trash, whose records hold whole paths
    std::vector<Trashed> trash;

    LastAction last = LastAction::None;
    bool filedCopy = false;
    std::size_t filedFolder = 0;
    std::string filedName;
    int filedCopyId = 0;
    bool deletionTrashed = false;
    std::string deletedName;
    Picture deleted;
    bool refusalTold = false; // the last filing was refused for a character of the name

    Folder& pictures() { return folders[pictureFolder]; }
    Place& placeOf(std::size_t folder) const { return (*places)[folders[folder].place]; }
    // The picture directory's file system; the home file system's before any folder is made.
    std::size_t picturePlace() const {
        return folders.empty() ? homePlace : folders[pictureFolder].place;
    }
    // The entry at the name; where the folder's file system is blind to case, in any case.
    const Entry* entryAt(std::size_t folder, const std::string& name) const;
    int fileIdAt(std::size_t folder, const std::string& name) const;
    // The path that the trash's record gives for a name in the picture directory.
    PathText recordPathOf(const std::string& name) const;
    // The next queued picture on show, as the program moves on to it; past the last, the end.
    void showNext();
    // Returns whether the person is told that the filing did not happen.
    bool file(std::size_t position);
    // Returns whether the person is told that the picture did not go to the trash.
    bool remove();
    // Returns whether the person is told something: that undo could not, or where it put the
    // picture when its name was taken.
    bool undo();

  private:
    const Picture* fileAt(std::size_t folder, const std::string& name) const;
    // The picture as the copy in that folder holds it: the folder's modes and clock.
    Picture copiedInto(Picture picture, std::size_t folder) const;
    void captionProcessed();
    // The file at the name is the one that was shown, as it was shown.
    bool stillOnShow(const std::string& name) const;
    // The first numbered name from 1 on where no entry of any kind stands; empty when it would
    // be too long.
    std::string freeNumberedName(const std::string& name) const;
    bool fileOnShow(std::size_t folder);
    bool trashOnShow();
    bool undoFiling();
    bool undoDeletion();
};

// A name as a log or a problem shows it: every byte readable.
QString printable(const std::string& text);
// What differs between the model and the disk, in words; empty when nothing does. Trash records
// must have been made since the time given.
QStringList differences(const Model& model, const QDateTime& since);
// How many of those differences are a picture lost: neither where it should be nor in the trash.
int countLost(const QStringList& problems);
