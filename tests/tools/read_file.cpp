// Reads a file as picsort reads a picture it opened earlier, and writes the bytes read to
// standard output, so that a test can tamper with the reads under strace:
//
//   picsort-read-file PATH
//
// Exits with 1 where the file could not be read.
#include "files/whole_file.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picsort-read-file PATH\n");
        return 2;
    }
    const FileContent content = readFileContent(openForReading(argv[1]));
    if (!content.readable) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(content.bytes.size());
    return std::fwrite(content.bytes.constData(), 1, size, stdout) == size ? 0 : 1;
}
