#pragma once

#include "files/types.h"

#include <QTemporaryDir>

// A picture directory and save folders in a temporary folder (the save folders elsewhere when
// a root is given), each picture with its own pixels, all queued and the first on show. The
// paths are kept here too: the end of the program releases the sort state.
struct SortingScene {
    explicit SortingScene(const std::vector<std::string>& names,
                          const QString& saveRoot = QString());

    PathText picture(std::size_t position) const { return pictures[position]; }
    PathText inFolder(std::size_t folder, const std::string& name) const {
        return folders[folder] + "/" + name;
    }
    // Gives the picture other content before anybody saw it: the one on show is shown again.
    void giveContent(std::size_t position, const QByteArray& bytes);

    QTemporaryDir dir;
    PathText directory;
    TextList folders;
    TextList pictures;
};

// Runs a test whose deletions go to a trash in a home of its own; GLib reads the data folder
// once, so it is set before anything else runs.
int runWithOwnTrash(QObject& test, int argc, char** argv, QString& trashFiles);
