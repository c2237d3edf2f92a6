#pragma once

#include "file_identity.h"
#include "types.h"

#include <cstdint>

enum ShellFileOptions : int { noConfirmation = 1, noErrorUi = 2, silent = 4 };

inline constexpr int FO_MOVE = 1;
inline constexpr int FO_COPY = 2;
inline constexpr int FO_DELETE = 3;
inline constexpr int FO_RENAME = 4;

inline constexpr std::uint16_t FOF_SILENT = 0x4;
inline constexpr std::uint16_t FOF_NOCONFIRMATION = 0x10;
inline constexpr std::uint16_t FOF_ALLOWUNDO = 0x40;
inline constexpr std::uint16_t FOF_NOERRORUI = 0x400;

// What the file shell is asked to do: each list is UTF-16LE names, each ended by a zero code
// unit, the list ended by one more.
struct ShellRequest {
    int operation = 0;
    QByteArray from;
    QByteArray to; // empty for FO_DELETE
    std::uint16_t flags = 0;
    // Where the caller knows them: the exact paths that the names of `from` were made from (two
    // paths can read as one wide text) and the file each must still lead to, unchanged. A source
    // that is another file by now, or was written to, is left alone and reported.
    TextList fromPaths;
    std::vector<FileIdentity> fromFiles;
};

struct ShellResult {
    int code = 0; // 0 on success
    bool anyOperationsAborted = false;
};

enum class RestoreOutcome { restored, nameTaken, notInTrash, failed };

// Carries out file operations for the workflow; the desktop's layer on a real system.
class FileShell {
  public:
    virtual ~FileShell() = default;
    virtual ShellResult perform(const ShellRequest& request) = 0;
    // Moves a file that a delete with undo sent to the trash back to its old path, with its
    // trash record removed, if the trash still holds that file unchanged; never replaces one.
    virtual RestoreOutcome restoreFromTrash(const PathText& original, const FileIdentity& file) = 0;
    // Removes the records that a delete or an undo of the folder's files (`files`, its
    // listing), cut short, left in the trash without their file: those whose Path leads into
    // the folder, or that the trash left without a Path under one of its files' names, once
    // nobody can be writing them any more. Returns how many.
    virtual int removeOrphanTrashRecords(const PathText& folder, const TextList& files) = 0;
};

void setFileShell(FileShell* shell);

std::uint16_t shellFlagWord(int options);
QByteArray nameListOf(const WideText& name);
// The names of a list, in order.
std::vector<WideText> namesOfList(const QByteArray& list);

bool shellFileOperation(int operation, const WideText& source, const WideText& target, int options);
// A request on one source known by its exact path and file; its wide-text name is made from that
// path, so the two always agree.
ShellRequest exactRequest(int operation, const PathText& source, const FileIdentity& file,
                          int options);
// True when the shell did all that was asked.
bool performShellRequest(const ShellRequest& request);
RestoreOutcome restoreFromTrash(const PathText& original, const FileIdentity& file);
int removeOrphanTrashRecords(const PathText& folder, const TextList& files);
