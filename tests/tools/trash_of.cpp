// Writes to standard output the trash that a deletion of the file would go to, as the user who
// runs it, so that a test can ask as a user other than root (who may write anywhere):
//
//   picsort-trash-of PATH
//
// Exits with 1 where the file cannot be looked at.
#include "files/trash_folders.h"

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: picsort-trash-of PATH\n");
        return 2;
    }
    struct stat file {};
    if (stat(argv[1], &file) != 0) {
        return 1;
    }
    return std::puts(trashOf(argv[1], file.st_dev).trash.c_str()) >= 0 ? 0 : 1;
}
