#pragma once

#include <QString>

#include <optional>

// The password of a generic credential in Windows' Credential Manager (凭据管理器), kept there for
// the user who runs the program and read with CredReadW. None when the user has no credential of
// that target name, and on systems without such a store.
std::optional<QString> storedCredentialPassword(const QString &targetName);
