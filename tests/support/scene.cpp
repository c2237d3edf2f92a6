/*
 * Builds a sorting scene's folders and pictures on disk and fills sortState with them before
 * showing the first picture. runWithOwnTrash points the home and data folders at a temporary home
 * before running the tests.
 */
#include "scene.h"

#include "files.h"
#include "sorting/sort_state.h"

#include <QTest>

SortingScene::SortingScene(const std::vector<std::string>& names, const QString& saveRoot) {
    const QString root = saveRoot.isEmpty() ? dir.path() : saveRoot;
    directory = pathIn(dir.path(), "pictures");
    makeFolder(directory);
    for (const char* folder : {"first", "second"}) {
        folders.push_back(pathIn(root, folder));
        makeFolder(folders.back());
    }
    int seed = 1;
    for (const std::string& name : names) {
        pictures.push_back(directory + "/" + name);
        // Each picture gets its own seed from 1 upward, so their pixels differ.
        writeBytes(pictures.back(), pictureBytes("PNG", 16, 16, seed++));
    }
    sortState.pictureDirectory = directory;
    sortState.saveFolders = folders;
    sortState.imageList = pictures;
    showNextPicture();
}

void SortingScene::giveContent(std::size_t position, const QByteArray& bytes) {
    writeBytes(pictures[position], bytes);
    // currentIndex one past the position means this picture is on show. Stepping back one and
    // showing the next rereads its new bytes.
    if (static_cast<std::size_t>(sortState.currentIndex) == position + 1) {
        --sortState.currentIndex;
        showNextPicture();
    }
}

int runWithOwnTrash(QObject& test, int argc, char** argv, QString& trashFiles) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    trashFiles = home.path() + "/data/Trash/files";
    return QTest::qExec(&test, argc, argv);
}
