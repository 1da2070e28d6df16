/* What the Wine run asks of Windows itself, built with the same MinGW-w64 as the program:
 *
 *   wine-helper store-credential TARGET USER   keeps the password read from standard input as
 *                                              the user's generic credential TARGET, as
 *                                              Credential Manager's own window or cmdkey does
 *   wine-helper show-credential TARGET         prints that credential as Credential Manager
 *                                              lists it, without its password
 *   wine-helper answers TITLE                  whether the top-level window TITLE answers a
 *                                              message within a second, as Windows asks before
 *                                              it marks a window "(未响应)"
 *   wine-helper minimize TITLE                 minimizes that window
 *   wine-helper in-front TITLE                 whether that window is shown, not minimized, and
 *                                              is the foreground window
 *   wine-helper code-page                      prints the ANSI code page, as the program gets it
 *
 * The password never goes on a command line. Exit status 0 when the request worked.
 */
#include <windows.h>
#include <wincred.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void print(const wchar_t *text)
{
    char utf8[1024];
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    DWORD written;
    if (length > 1)
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)(length - 1), &written, NULL);
}

static int storeCredential(const wchar_t *target, const wchar_t *user)
{
    char line[256];
    wchar_t password[256];
    if (!fgets(line, sizeof line, stdin))
        return 1;
    line[strcspn(line, "\r\n")] = '\0';
    const int length = MultiByteToWideChar(CP_UTF8, 0, line, -1, password, 256) - 1;
    SecureZeroMemory(line, sizeof line);
    if (length < 0)
        return 1;

    CREDENTIALW credential = {0};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = (LPWSTR)target;
    credential.UserName = (LPWSTR)user;
    credential.CredentialBlob = (LPBYTE)password;
    credential.CredentialBlobSize = (DWORD)(length * sizeof(wchar_t));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL stored = CredWriteW(&credential, 0);
    SecureZeroMemory(password, sizeof password);
    return stored ? 0 : 1;
}

static int showCredential(const wchar_t *target)
{
    PCREDENTIALW credential;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &credential)) {
        print(L"no such credential\n");
        return 1;
    }
    wchar_t text[512];
    swprintf(text, 512,
             L"普通凭据\n  Internet 地址或网络地址: %ls\n  用户名: %ls\n  密码: (%lu 个字符，不显示)\n"
             L"  保存: %ls\n",
             credential->TargetName, credential->UserName ? credential->UserName : L"",
             (unsigned long)(credential->CredentialBlobSize / sizeof(wchar_t)),
             credential->Persist == CRED_PERSIST_LOCAL_MACHINE ? L"本地计算机" : L"其他");
    CredFree(credential);
    print(text);
    return 0;
}

static int answers(const wchar_t *title)
{
    const HWND window = FindWindowW(NULL, title);
    if (!window) {
        print(L"no such window\n");
        return 2;
    }
    DWORD_PTR result;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 1000,
                             &result)) {
        print(L"does not answer\n");
        return 1;
    }
    return 0;
}

static int minimize(const wchar_t *title)
{
    const HWND window = FindWindowW(NULL, title);
    return window && ShowWindow(window, SW_MINIMIZE) ? 0 : 1;
}

static int inFront(const wchar_t *title)
{
    const HWND window = FindWindowW(NULL, title);
    if (!window || !IsWindowVisible(window) || IsIconic(window)) {
        print(L"not shown\n");
        return 1;
    }
    if (GetForegroundWindow() != window) {
        print(L"not in front\n");
        return 1;
    }
    return 0;
}

static int codePage(void)
{
    wchar_t text[16];
    swprintf(text, sizeof text / sizeof *text, L"%u\n", GetACP());
    print(text);
    return 0;
}

int wmain(int argc, wchar_t **argv)
{
    if (argc == 4 && wcscmp(argv[1], L"store-credential") == 0)
        return storeCredential(argv[2], argv[3]);
    if (argc == 3 && wcscmp(argv[1], L"show-credential") == 0)
        return showCredential(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"answers") == 0)
        return answers(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"minimize") == 0)
        return minimize(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"in-front") == 0)
        return inFront(argv[2]);
    if (argc == 2 && wcscmp(argv[1], L"code-page") == 0)
        return codePage();
    print(L"usage: wine-helper store-credential TARGET USER | show-credential TARGET"
          L" | answers TITLE | minimize TITLE | in-front TITLE | code-page\n");
    return 2;
}
