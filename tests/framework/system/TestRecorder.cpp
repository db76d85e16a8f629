// Test program started through the shell: appends its command line and working folder as one line to the file named
// by VORN_RECORDER_LOG, sleeps the milliseconds of a "--sleep=N" argument, and exits with code 42.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    int sleepMs = 0;
    for (int i = 1; i < argc; ++i)
        if (wcsncmp(argv[i], L"--sleep=", 8) == 0) sleepMs = _wtoi(argv[i] + 8);
    wchar_t log[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"VORN_RECORDER_LOG", log, MAX_PATH) > 0) {
        wchar_t folder[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, folder);
        if (FILE* f = _wfopen(log, L"a, ccs=UTF-8")) {
            std::fwprintf(f, L"args=[");
            for (int i = 1; i < argc; ++i) std::fwprintf(f, L"%ls%ls", i > 1 ? L"|" : L"", argv[i]);
            std::fwprintf(f, L"] dir=[%ls]\n", folder);
            std::fclose(f);
        }
    }
    if (sleepMs > 0) Sleep(static_cast<DWORD>(sleepMs));
    return 42;
}
