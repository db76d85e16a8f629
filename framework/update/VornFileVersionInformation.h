// The Windows version resource of a file: the ten standard strings of its
// first language, the language itself, the four-part fixed file version, the six file flags, and the file's large
// shell icon. Setting FileName reads the version resource; the values are then read from the properties. The icon
// is read when it is first asked for.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VornTypes.h"
#include "VornKernelHandles.h"

namespace vorn {

VORN_DECLARE_EXCEPTION(EVornFileVersionInformationException, Exception);

// One entry of a version resource's translation table.
struct TTransRec {
    std::uint16_t Lang;
    std::uint16_t CharSet;
};
using TTransRecArray = std::vector<TTransRec>;

class TVornFileVersionInformation : public TObject {
public:
    TVornFileVersionInformation();
    ~TVornFileVersionInformation() override;
    TVornFileVersionInformation(const TVornFileVersionInformation&) = delete;
    TVornFileVersionInformation& operator=(const TVornFileVersionInformation&) = delete;

    // When set, failures raise EVornFileVersionInformationException ("\"<file>\" does not exist." for a missing file,
    // the system's message for a file without a version resource); otherwise they are silent. False by default.
    bool ExceptionOnError = false;

    const std::wstring& FileName() const { return FFileName; }
    // Stores the name, clears every value and reads the file.
    void SetFileName(const std::wstring& AFileName);

    const std::wstring& LanguageCodepage() const { return FLanguageCodepage; }  // e.g. "040904B0"
    const std::wstring& Language() const { return FLanguage; }
    const std::wstring& CompanyName() const { return FCompanyName; }
    const std::wstring& FileDescription() const { return FFileDescription; }
    const std::wstring& FileVersion() const { return FFileVersion; }  // "0.0.0.0" when absent
    const std::wstring& InternalName() const { return FInternalName; }
    const std::wstring& LegalCopyright() const { return FLegalCopyright; }
    const std::wstring& LegalTrademarks() const { return FLegalTrademarks; }
    const std::wstring& OriginalFileName() const { return FOriginalFileName; }
    const std::wstring& ProductName() const { return FProductName; }
    const std::wstring& ProductVersion() const { return FProductVersion; }  // "0.0.0.0" when absent
    const std::wstring& Comments() const { return FComments; }
    std::uint16_t MajorVersion() const { return FMajorVersion; }
    std::uint16_t MinorVersion() const { return FMinorVersion; }
    std::uint16_t ReleaseVersion() const { return FReleaseVersion; }
    std::uint16_t Build() const { return FBuild; }
    bool DebugBuild() const { return FDebugBuild; }
    bool PrivateBuild() const { return FPrivateBuild; }
    bool SpecialBuild() const { return FSpecialBuild; }
    bool InfoInferred() const { return FInfoInferred; }
    bool Patched() const { return FPatched; }
    bool PreRelease() const { return FPreRelease; }
    // The file's large system icon, owned by this object; nullptr when no file is set or it has none. Read from the
    // shell on the first call after FileName is set: the shell's system image lists that it needs cost more memory
    // and time than the whole version resource, and a caller that wants only the version never pays for them.
    HICON Icon() const;

private:
    void ClearInformation();
    void ReadFile();
    TTransRecArray GetTranslations(const void* AData);
    TUniqueHicon GetFileIcon() const;

    std::wstring FFileName;
    std::wstring FLanguageCodepage;
    std::wstring FLanguage;
    std::wstring FCompanyName;
    std::wstring FFileDescription;
    std::wstring FFileVersion;
    std::wstring FInternalName;
    std::wstring FLegalCopyright;
    std::wstring FLegalTrademarks;
    std::wstring FOriginalFileName;
    std::wstring FProductName;
    std::wstring FProductVersion;
    std::wstring FComments;
    std::uint16_t FMajorVersion = 0;
    std::uint16_t FMinorVersion = 0;
    std::uint16_t FReleaseVersion = 0;
    std::uint16_t FBuild = 0;
    bool FDebugBuild = false;
    bool FPrivateBuild = false;
    bool FSpecialBuild = false;
    bool FInfoInferred = false;
    bool FPatched = false;
    bool FPreRelease = false;
    mutable TUniqueHicon FIcon;
    mutable bool FIconPending = false;  // the file exists and its icon has not been read yet
};

// The version resource of the module this code runs in (the program itself when it is statically linked).
class TVornApplicationVersionInfo : public TVornFileVersionInformation {
public:
    TVornApplicationVersionInfo();
};

}  // namespace vorn
