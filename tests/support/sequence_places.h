#pragma once

#include "files/types.h"
#include "media.h"

#include <QStringList>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

class Medium;

// The file systems that the random action sequences draw their folders on, and what each one
// allows (case, names, modes, times, a trash), as asked of it rather than known by its name.

// A file system that folders are drawn on, with the rules it showed when asked.
struct Place {
    QString name;  // for the figures
    PathText root; // a folder of the test's own on it: the mount's top for a medium
    PathText home; // a home folder on it, for the runs whose home lies there
    PathText runs; // where the sequences make their folders
    bool caseBlind = false;
    bool keepsModes = true;
    mode_t fileMode = 0;     // what every file shows where modes are not kept
    long timeTolerance = 0;  // nanoseconds: how far a time given may read back
    bool keepsTrash = false; // the desktop keeps a trash at the top of its mount
    // The trash takes a name too long to be its record's too (GLib 2.84 shortens the record's
    // name where the file system lets it).
    bool trashTakesLongNames = false;
    bool keepsGenerations = false;
    // A file renamed over another takes its place (fusefat 0.3 keeps it under its own name too).
    bool renamesOver = true;
    bool loopsOnLongNames = false;        // fusefat: see Arrangement::drawStem
    bool truncationFreesClusters = false; // fusefat: see OutsideChanges::rewriteQueued
    std::map<std::string, NameAnswer> answers;

    bool accepts(const std::string& name);
    // Takes the name, but keeps the file under another: what the program then does is the
    // driver's doing, which no model can foretell.
    bool cuts(const std::string& name);
    NameAnswer answerTo(const std::string& name);
};

// The home file system's place: always the first.
constexpr std::size_t homePlace = 0;

// The place at a folder of the test's own, asked for its rules; it holds no trash at its top.
Place placeAt(const QString& name, const PathText& root);

// The trash the desktop keeps at the top of the place's mount.
PathText topTrashOf(const Place& place);

// Takes a folder out of the way by a rename, leaving what it holds to the end of the run (or of
// its image, for FAT): fusefat was seen spinning for ever on a removal of a picture (seed 14
// after seeds 1 to 13).
void moveAside(const PathText& folder, const PathText& into);

long nanosecondsBetween(const timespec& first, const timespec& second);

// The home file system's place, then one for each medium mounted. The media stay mounted for the
// whole run, but for FAT through fusefat, which wears out: a sequence that used it leaves it for
// a freshly made one.
class SequencePlaces {
  public:
    SequencePlaces();
    ~SequencePlaces();
    SequencePlaces(const SequencePlaces&) = delete;
    SequencePlaces& operator=(const SequencePlaces&) = delete;

    void addHomeFileSystem(const PathText& root);
    // Mounts every kind of tests/support/media.h that is chosen; a kind left out, or that cannot
    // be mounted here, is said with why.
    void mount(const QStringList& chosen);
    // Makes afresh each medium that wears out among the places a sequence used.
    void renewWorn(const std::map<std::size_t, PathText>& used);
    QStringList mountPoints() const;
    std::vector<Place>& all() { return places_; }

  private:
    std::vector<std::unique_ptr<Medium>> media_; // medium i serves place i + 1
    std::vector<Place> places_;
};

// A sequence that never ends (a driver that never answers a request) would hold the run for hours
// and name nothing: past the limit the run stops, naming the sequence's seed to replay it. The
// media's drivers are killed first: a request they never answer holds the process in the kernel,
// where even an abort waits.
class SequenceWatchdog {
  public:
    SequenceWatchdog(unsigned seed, QStringList mountPoints);
    ~SequenceWatchdog();
    SequenceWatchdog(const SequenceWatchdog&) = delete;
    SequenceWatchdog& operator=(const SequenceWatchdog&) = delete;

  private:
    void watch(unsigned seed);

    QStringList mountPoints_;
    std::mutex lock_;
    std::condition_variable endedNow_;
    bool ended_ = false;
    std::thread thread_;
};
