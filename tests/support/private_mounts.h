#pragma once

#include <QString>

// Mounts for fault tests in a mount namespace of this test program's own, so nothing it
// mounts is seen outside. Needs root (the tests run as root); false where it cannot be had.
bool enterPrivateMountNamespace();
bool mountTmpfs(const QString& folder, const QString& size);
bool remountReadOnly(const QString& folder);
bool unmountLazily(const QString& folder);
