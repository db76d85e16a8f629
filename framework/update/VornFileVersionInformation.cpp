/*
 * Reads a file's version resource into plain fields and fetches its large icon from the shell on
 * demand. SetFileName drives the work: it clears the old values, checks that the file exists and
 * runs ReadFile, which settles the language first because the paths of the text values contain it.
 * Failures travel as exceptions up to SetFileName, where ExceptionOnError decides between a new
 * exception and silence. The icon takes a separate path: SetFileName only marks it as pending and
 * Icon does the work later. The application variant finds the path of its own module and hands it
 * to the same method.
 */
#include "VornFileVersionInformation.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>

#include "VornCom.h"
#include "VornCommon.h"
#include "VornSystemLibraries.h"

namespace vorn {

namespace {

// The shell's image-list interface, asked for by its identifier.
constexpr GUID ImageListIID = {0x46EB5926, 0x582E, 0x4017, {0x9F, 0xDF, 0xE8, 0x99, 0x8D, 0xAA, 0x09, 0x50}};

// The platform's error for a failed call: the thread's last error as an exception of the run-time family.
[[noreturn]] void RaiseLastError() {
    // A code of 0 would raise an exception about no error at all, so it is replaced. This can
    // happen when a query answers too little data without setting an error.
    const DWORD code = ::GetLastError();
    RaiseLastOSError(code ? code : ERROR_RESOURCE_TYPE_NOT_FOUND);
}

// An empty text stands for both a missing library function and a failed lookup, so the callers
// store the result unchecked.
std::wstring LanguageName(std::uint16_t ALanguage) {
    wchar_t name[256] = {};
    if (!syslib::VersionDll().VerLanguageNameW || syslib::VersionDll().VerLanguageNameW(ALanguage, name, 256) == 0) return {};
    return name;
}

}  // namespace

TVornFileVersionInformation::TVornFileVersionInformation() { ClearInformation(); }

TVornFileVersionInformation::~TVornFileVersionInformation() = default;

void TVornFileVersionInformation::ClearInformation() {
    FLanguageCodepage.clear();
    FLanguage.clear();
    FCompanyName.clear();
    FFileDescription.clear();
    FFileVersion = L"0.0.0.0";
    FInternalName.clear();
    FLegalCopyright.clear();
    FLegalTrademarks.clear();
    FOriginalFileName.clear();
    FProductName.clear();
    FProductVersion = L"0.0.0.0";
    FComments.clear();
    FMajorVersion = FMinorVersion = FReleaseVersion = FBuild = 0;
    FDebugBuild = FPrivateBuild = FSpecialBuild = FInfoInferred = FPatched = FPreRelease = false;
    FIcon.reset();
    FIconPending = false;
}

void TVornFileVersionInformation::SetFileName(const std::wstring& AFileName) {
    FFileName = AFileName;
    ClearInformation();
    if (!FileExists(FFileName)) {
        if (ExceptionOnError)
            throw EVornFileVersionInformationException(Format(L"\"%s\" does not exist.", {FFileName}));
        return;
    }
    // Set before ReadFile, so that a file without a version resource can still give its icon.
    FIconPending = true;
    try {
        ReadFile();
    } catch (const Exception& e) {
        // Rewrapped with the same message, so that callers have a single exception type to catch.
        if (ExceptionOnError) throw EVornFileVersionInformationException(e.Message());
    }
}

TTransRecArray TVornFileVersionInformation::GetTranslations(const void* AData) {
    TTransRecArray table;
    void* value = nullptr;
    UINT length = 0;
    if (!syslib::VersionDll().VerQueryValueW(AData, L"\\VarFileInfo\\Translation", &value, &length) || !value) return table;
    const auto* entries = static_cast<const TTransRec*>(value);
    // The length counts bytes: 8 bytes make two entries of four bytes each. The entries are copied
    // because value points into the block behind AData.
    table.assign(entries, entries + length / sizeof(TTransRec));
    return table;
}

HICON TVornFileVersionInformation::Icon() const {
    if (FIconPending) {
        // Cleared before the read, so that a file without an icon is looked up once and not on
        // every call.
        FIconPending = false;
        FIcon = GetFileIcon();
    }
    return FIcon.get();
}

TUniqueHicon TVornFileVersionInformation::GetFileIcon() const {
    try {
        SHFILEINFOW info{};
        const DWORD_PTR found =
            ::SHGetFileInfoW(FFileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info),
                             SHGFI_SYSICONINDEX | SHGFI_TYPENAME | SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SHELLICONSIZE);
        TUniqueHicon small(info.hIcon);  // asked for with the index; the large one comes from the image list
        const auto getImageList = syslib::Shell32Dll().SHGetImageList;
        if (!found || !getImageList) return {};
        TComPtr<IUnknown> list;
        if (FAILED(getImageList(SHIL_LARGE, ImageListIID, list.put_void())) || !list) return {};
        // An IImageList pointer is also the list's handle.
        return TUniqueHicon(::ImageList_GetIcon(reinterpret_cast<HIMAGELIST>(list.get()), info.iIcon, ILD_NORMAL));
    } catch (...) {
        return {};  // an icon that cannot be had is simply not there
    }
}

void TVornFileVersionInformation::ReadFile() {
    const syslib::TVersionDll& api = syslib::VersionDll();
    if (!api.GetFileVersionInfoSizeW || !api.GetFileVersionInfoW || !api.VerQueryValueW)
        throw EOSError(ERROR_PROC_NOT_FOUND, L"The version library is not available.");
    DWORD handle = 0;
    const DWORD size = api.GetFileVersionInfoSizeW(FFileName.c_str(), &handle);
    if (size == 0) RaiseLastError();
    // VerQueryValueW answers pointers into this block, so it has to live until the last field
    // below is copied.
    std::unique_ptr<BYTE[]> data(new BYTE[size]);
    if (!api.GetFileVersionInfoW(FFileName.c_str(), 0, size, data.get())) RaiseLastError();

    bool haveLanguage = false;
    try {
        const TTransRecArray table = GetTranslations(data.get());
        if (!table.empty()) {
            // Lang 0x0409 with CharSet 0x04B0 gives 040904b0. The zero padding matters, as the
            // string tables are named with eight digits.
            FLanguageCodepage = Format(L"%4.4x%4.4x", {static_cast<int>(table[0].Lang), static_cast<int>(table[0].CharSet)});
            FLanguage = LanguageName(table[0].Lang);
            haveLanguage = true;
        }
    } catch (const Exception&) {
        haveLanguage = false;
    }
    // Reached when the table is empty or reading it raised. With fewer than two words (4 bytes)
    // there is no language to look under, and the read ends before any of the text fields is
    // filled.
    if (!haveLanguage) {
        void* value = nullptr;
        UINT length = 0;
        if (!api.VerQueryValueW(data.get(), L"\\VarFileInfo\\Translation\\", &value, &length) || !value ||
            length < 4)
            RaiseLastError();
        const auto* words = static_cast<const WORD*>(value);
        FLanguageCodepage = Format(L"%.4x%.4x", {static_cast<int>(words[0]), static_cast<int>(words[1])});
        FLanguage = LanguageName(words[0]);
    }
    FLanguageCodepage = UpperCase(FLanguageCodepage);

    const std::pair<const wchar_t*, std::wstring*> keys[] = {
        {L"CompanyName", &FCompanyName},         {L"FileDescription", &FFileDescription},
        {L"FileVersion", &FFileVersion},         {L"InternalName", &FInternalName},
        {L"LegalCopyright", &FLegalCopyright},   {L"LegalTrademarks", &FLegalTrademarks},
        {L"OriginalFileName", &FOriginalFileName}, {L"ProductName", &FProductName},
        {L"ProductVersion", &FProductVersion},   {L"Comments", &FComments},
    };
    // A key that is missing leaves its field as ClearInformation set it, so one absent text does
    // not spoil the others.
    for (const auto& [key, field] : keys) {
        void* value = nullptr;
        UINT length = 0;
        const std::wstring path = L"\\StringFileInfo\\" + FLanguageCodepage + L"\\" + key;
        // For text values the length counts characters and may include the closing null; wcsnlen
        // stops at that null, or at the length if there is none.
        if (api.VerQueryValueW(data.get(), path.c_str(), &value, &length) && value)
            *field = std::wstring(static_cast<const wchar_t*>(value), ::wcsnlen(static_cast<const wchar_t*>(value), length));
    }

    void* fixed = nullptr;
    UINT fixedLength = 0;
    // Each 32-bit half carries two numbers: dwFileVersionMS 0x00020005 gives major 2 and minor 5.
    // They are stored apart from the FileVersion text, and the two may differ.
    if (api.VerQueryValueW(data.get(), L"\\", &fixed, &fixedLength) && fixed && fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        FMajorVersion = HIWORD(info->dwFileVersionMS);
        FMinorVersion = LOWORD(info->dwFileVersionMS);
        FReleaseVersion = HIWORD(info->dwFileVersionLS);
        FBuild = LOWORD(info->dwFileVersionLS);
        FDebugBuild = (info->dwFileFlags & VS_FF_DEBUG) != 0;
        FPreRelease = (info->dwFileFlags & VS_FF_PRERELEASE) != 0;
        FPatched = (info->dwFileFlags & VS_FF_PATCHED) != 0;
        FPrivateBuild = (info->dwFileFlags & VS_FF_PRIVATEBUILD) != 0;
        FInfoInferred = (info->dwFileFlags & VS_FF_INFOINFERRED) != 0;
        FSpecialBuild = (info->dwFileFlags & VS_FF_SPECIALBUILD) != 0;
    }
}

TVornApplicationVersionInfo::TVornApplicationVersionInfo() {
    // Keeps the constructor from raising when the module has no version resource; the object then
    // holds the cleared defaults.
    ExceptionOnError = false;
    std::wstring path;
    try {
        // The module this code is linked into: the program itself in a static build.
        HMODULE module = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&LanguageName), &module);
        wchar_t name[MAX_PATH * 2] = {};
        // A result as large as the buffer means that the path was cut off, so it counts as a
        // failure just like 0.
        const DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH * 2);
        if (length == 0 || length >= MAX_PATH * 2) RaiseLastOSError();
        path = name;
    } catch (const Exception&) {
        path.clear();
    }
    // Without a module path the running program's own file is used instead, which the null handle
    // stands for.
    if (IsBlank(path)) {
        wchar_t name[MAX_PATH * 2] = {};
        ::GetModuleFileNameW(nullptr, name, MAX_PATH * 2);
        path = name;
    }
    SetFileName(path);
}

}  // namespace vorn
