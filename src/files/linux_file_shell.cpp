#include "linux_file_shell.h"

#include "path_names.h"
#include "user_dialogs.h"
#include "whole_file.h"
#include "wide_text.h"

#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <sys/stat.h>

namespace {

constexpr int failureCode = 1;

// The file a wide name means: the first of its spellings that stands on the disk.
PathText pathOfName(const WideText& name) {
    const TextList spellings = pathsOfWideText(name);
    for (const PathText& spelling : spellings) {
        struct stat status {};
        if (lstat(spelling.c_str(), &status) == 0) {
            return spelling;
        }
    }
    return spellings.empty() ? PathText() : spellings.front();
}

bool moveToTrash(const PathText& path, QString& reason) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error) != FALSE;
    if (!trashed) {
        reason = error != nullptr ? QString::fromUtf8(error->message) : QString();
        g_clear_error(&error);
    }
    g_object_unref(file);
    return trashed;
}

bool deleteForGood(const PathText& path, QString& reason) {
    if (deleteFile(path)) {
        return true;
    }
    reason = QString::fromLocal8Bit(strerror(errno));
    return false;
}

bool transfer(int operation, const PathText& source, const PathText& target, QString& reason) {
    const CopyOutcome outcome = operation == FO_COPY ? copyFileExclusively(source, target)
                                                     : moveFileExclusively(source, target);
    if (outcome == CopyOutcome::copied) {
        return true;
    }
    reason = outcome == CopyOutcome::nameTaken ? QStringLiteral("目标文件已存在")
                                               : QStringLiteral("无法读取或写入文件");
    return false;
}

QString failureText(int operation, const PathText& path, const QString& reason) {
    const QString name = QString::fromLocal8Bit(fileNameOf(path, true));
    if (operation == FO_DELETE) {
        return QStringLiteral("无法将“%1”移到回收站，文件仍在原处。\n%2").arg(name, reason);
    }
    return QStringLiteral("无法处理文件“%1”。\n%2").arg(name, reason);
}

} // namespace

ShellResult LinuxFileShell::perform(const ShellRequest& request) {
    const std::vector<WideText> sources = namesOfList(request.from);
    const std::vector<WideText> targets = namesOfList(request.to);
    ShellResult result;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const PathText source = pathOfName(sources[i]);
        QString reason = QStringLiteral("找不到文件");
        bool done = false;
        if (!source.empty() && request.operation == FO_DELETE) {
            done = (request.flags & FOF_ALLOWUNDO) != 0 ? moveToTrash(source, reason)
                                                        : deleteForGood(source, reason);
        } else if (!source.empty() && i < targets.size()) {
            const PathText target = pathOfName(targets[i]);
            done = !target.empty() && transfer(request.operation, source, target, reason);
        }
        if (done) {
            continue;
        }
        result.code = failureCode;
        if ((request.flags & FOF_NOERRORUI) == 0) {
            userDialogs().showMessage(failureText(request.operation, source, reason));
        }
    }
    if (sources.empty()) {
        result.code = failureCode;
    }
    return result;
}
