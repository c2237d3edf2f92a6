/*
 * Routes file requests to one installed FileShell and packs names into the zero-terminated UTF-16
 * lists that ShellRequest carries. setFileShell must come before any request, restore or cleanup;
 * shell() only asserts it. Requests are built from wide text by shellFileOperation or from an
 * exact path and identity by exactRequest.
 */
#include "shell_file_operation.h"

#include "wide_text.h"

#include <cassert>

namespace {

FileShell* installedShell = nullptr;

FileShell& shell() {
    assert(installedShell != nullptr);
    return *installedShell;
}

} // namespace

void setFileShell(FileShell* shell) {
    installedShell = shell;
}

std::uint16_t shellFlagWord(int options) {
    // Undo is always asked for; options only add the quieter flags.
    std::uint16_t flags = FOF_ALLOWUNDO;
    if ((options & noConfirmation) != 0) {
        flags |= FOF_NOCONFIRMATION;
    }
    if ((options & noErrorUi) != 0) {
        flags |= FOF_NOERRORUI;
    }
    if ((options & silent) != 0) {
        flags |= FOF_SILENT;
    }
    return flags;
}

QByteArray nameListOf(const WideText& name) {
    return name + QByteArray(2, '\0');
}

std::vector<WideText> namesOfList(const QByteArray& list) {
    std::vector<WideText> names;
    qsizetype start = 0;
    // Steps by two-byte code units, so a zero byte inside a unit never ends a name.
    for (qsizetype i = 0; i + 1 < list.size(); i += 2) {
        if (list[i] != '\0' || list[i + 1] != '\0') {
            continue;
        }
        if (i == start) {
            // A zero unit right after the previous name's end is the list's end.
            break;
        }
        // Each name kept includes its own terminating zero unit.
        names.push_back(list.mid(start, i + 2 - start));
        start = i + 2;
    }
    return names;
}

bool shellFileOperation(int operation, const WideText& source, const WideText& target,
                        int options) {
    // Operations outside move to rename, and a missing target for anything but delete, fail
    // without reaching the shell.
    if (operation < FO_MOVE || operation > FO_RENAME) {
        return false;
    }
    ShellRequest request{operation, nameListOf(source), {}, shellFlagWord(options), {}, {}};
    if (operation != FO_DELETE) {
        if (target.isEmpty()) {
            return false;
        }
        request.to = nameListOf(target);
    }
    return performShellRequest(request);
}

ShellRequest exactRequest(int operation, const PathText& source, const FileIdentity& file,
                          int options) {
    return {operation, nameListOf(wideTextOfPath(source)), {}, shellFlagWord(options), {source},
            {file}};
}

bool performShellRequest(const ShellRequest& request) {
    const ShellResult result = shell().perform(request);
    // A shell that reports success but aborted some part still counts as failure.
    return result.code == 0 && !result.anyOperationsAborted;
}

RestoreOutcome restoreFromTrash(const PathText& original, const FileIdentity& file) {
    return shell().restoreFromTrash(original, file);
}

int removeOrphanTrashRecords(const PathText& folder, const TextList& files) {
    return shell().removeOrphanTrashRecords(folder, files);
}
