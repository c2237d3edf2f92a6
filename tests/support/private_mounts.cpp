/*
 * Thin wrappers over the mount system calls, each returning whether the call succeeded.
 * enterPrivateMountNamespace comes first, so the later mounts stay in this process's namespace.
 */
#include "private_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

bool enterPrivateMountNamespace() {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Marks every mount recursively private, so mounts made afterwards do not propagate to the
    // parent namespace.
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountTmpfs(const QString& folder, const QString& size) {
    const QByteArray options = "size=" + size.toLatin1();
    return mount("picsort-test", folder.toLocal8Bit().constData(), "tmpfs", 0,
                 options.constData()) == 0;
}

bool remountReadOnly(const QString& folder) {
    return mount(nullptr, folder.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                 nullptr) == 0;
}

bool unmountLazily(const QString& folder) {
    return umount2(folder.toLocal8Bit().constData(), MNT_DETACH) == 0;
}
