#pragma once

#include "outside_changes.h"
#include "sequence_state.h"

// The folders and pictures a random action sequence starts from, drawn from its seed: the save
// folders (some reached through links to other file systems), the picture directory (its own
// folder, a save folder, a link to one, or inside one), where the home and so the trash lie, and
// pictures of strange names, duplicates and names already taken. The program's save folders are
// listed from them.
class Arrangement {
  public:
    Arrangement(SequenceState& state, OutsideChanges& outside, std::vector<Place>& places,
                const PathText& homeLink, unsigned seed)
        : state_(state), outside_(outside), places_(places), homeLink_(homeLink), seed_(seed) {}

    // Builds the folders and pictures, and lists the save folders as the program does.
    void arrange();
    // The folders this sequence made, one on each file system it used.
    const std::map<std::size_t, PathText>& ownFolders() const { return ownFolders_; }

  private:
    std::size_t drawPlace() { return pick(state_.random, places_.size()); }

    // On a fresh image too, fusefat fails in a folder where a name of some 200 characters is made
    // and removed again and again: within about ten rounds the unlink of the name just made
    // answers ENOENT or never returns (seen with a script of plain calls; here replaying seed
    // 2026121911 alone with FAT, before such names were left out). So a sequence that uses it
    // draws no such name. Every place a sequence uses is chosen (folderOn) before its pictures'
    // names are drawn.
    std::string drawStem();
    // The sequence's own folder on a file system, made when first needed.
    PathText folderOn(std::size_t place);
    // A save folder on a drawn file system, reached by a link in the save root as a person
    // makes one; false where the save root's file system has no links that lead there.
    bool placeThroughLink(const PathText& entry, std::size_t i);
    void placePictureDirectory(std::size_t count);
    // The home lies on the home file system, or on the picture directory's: its trash is then
    // the one the pictures go to.
    void placeHome();
    // The trash the desktop uses for the picture directory: the home's on the home's mount,
    // else the one at the top of the mount, where the desktop keeps one.
    void placeTrash();
    void fillFolders();
    // Cameras number from IMG_0001 on every card: the trash already holds a picture of this
    // name from the same folder, with its own record.
    void trashAnEarlierCard(const std::string& name);
    // Two names that read the same: 照片 in code page 936 bytes and in UTF-8.
    void addTwins();

    SequenceState& state_;
    OutsideChanges& outside_;
    std::vector<Place>& places_;
    PathText homeLink_;
    unsigned seed_;
    std::size_t homePlace_ = homePlace;
    std::map<std::size_t, PathText> ownFolders_;
};
