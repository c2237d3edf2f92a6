// The floor the key-to-pixels figures are measured against: decoding one test picture fitted
// to the display, and filing's copy, flush and delete of one, on this machine.
//
//   picsort-floor PICTURE WIDTH HEIGHT FOLDER
#include "files/exclusive_copy.h"
#include "files/file_removal.h"
#include "files/whole_file.h"
#include "ui/picture_decode.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // Any count of arguments other than four gives the usage and exit code 2. Code 1 is kept for a
    // picture that cannot be decoded or a folder that refuses the copy.
    if (argc != 5) {
        std::fprintf(stderr, "usage: picsort-floor PICTURE WIDTH HEIGHT FOLDER\n");
        return 2;
    }
    const PathText picture = argv[1];
    // WIDTH and HEIGHT go through atoi, so text that is not a number gives 0.
    const QSize box(std::atoi(argv[2]), std::atoi(argv[3]));
    const PathText folder = argv[4];
    // The picture is read once and outside the timer, so the rounds time decoding alone.
    const ByteBuffer bytes = readWholeFile(picture);

    constexpr int rounds = 5;
    // The start lies far above any real time, so the first round always replaces it. The best of
    // five rounds is kept.
    double decodeMs = 1e9;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QImage image = decodeFitted(bytes, box);
        decodeMs = std::min(decodeMs, timer.nsecsElapsed() / 1e6);
        if (image.isNull()) {
            std::fprintf(stderr, "cannot decode %s\n", picture.c_str());
            return 1;
        }
    }
    double fileMs = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const PathText source = folder + "/floor-source.jpg";
        const PathText target = folder + "/floor-target.jpg";
        // Copying the source is left untimed. Both names are deleted every round, so the next
        // round finds them free again.
        copyFileExclusively(picture, source);
        QElapsedTimer timer;
        timer.start();
        const bool copied = copyFileExclusively(source, target) == CopyOutcome::copied;
        deleteFile(source);
        // The timer stops after the source is deleted, so the figure is the copy with its flush
        // plus one delete.
        fileMs = std::min(fileMs, timer.nsecsElapsed() / 1e6);
        deleteFile(target);
        if (!copied) {
            std::fprintf(stderr, "cannot copy into %s\n", folder.c_str());
            return 1;
        }
    }
    std::printf("decode-fitted-ms %.1f\ncopy-flush-delete-ms %.1f\n", decodeMs, fileMs);
    return 0;
}
