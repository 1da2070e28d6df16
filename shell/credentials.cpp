#include "credentials.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <wincred.h>

std::optional<QString> storedCredentialPassword(const QString &targetName)
{
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(reinterpret_cast<LPCWSTR>(targetName.utf16()), CRED_TYPE_GENERIC, 0,
                   &credential)) {
        return std::nullopt;
    }
    // Credential Manager's own window and cmdkey keep a generic credential's password as
    // UTF-16 without a terminating zero.
    const QString password = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(credential->CredentialBlob),
        qsizetype(credential->CredentialBlobSize / sizeof(char16_t)));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return password;
}

#else

std::optional<QString> storedCredentialPassword(const QString &)
{
    return std::nullopt;
}

#endif
