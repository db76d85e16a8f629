// Version resources read from test DLLs built with windres: two languages with string tables and file flags, the
// fixed information alone, no resource at all, and a file that does not exist.
#include "VornFileVersionInformation.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorn;

namespace {

// Builds the path Wine gives a Unix file, with Z: standing for the root: "/tmp/a.dll" becomes
// "Z:\tmp\a.dll". APath has to be absolute, or the result would depend on the current directory of
// Z:, and ASCII, as each char is widened on its own.
std::wstring HostPath(const char* APath) {
    std::wstring path = L"Z:";
    for (const char* p = APath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

}  // namespace

TEST(FileVersion, TheFirstLanguagesStringsTheFixedVersionAndTheFlags) {
    TVornFileVersionInformation info;
    info.SetFileName(HostPath(VORN_VERSION_TWO_LANGUAGES));
    // Language id, then code page, four hex digits each: 0409 is US English and 04B0 is 1200,
    // UTF-16.
    EXPECT_EQ(info.LanguageCodepage(), L"040904B0");
    // Only part of the name is matched, because the system supplies the full wording.
    EXPECT_NE(info.Language().find(L"English"), std::wstring::npos) << WideToUtf8(info.Language());
    EXPECT_EQ(info.CompanyName(), L"Vorn Test Company");
    EXPECT_EQ(info.FileDescription(), L"Two languages");
    EXPECT_EQ(info.FileVersion(), L"2.3.4.5");
    EXPECT_EQ(info.InternalName(), L"twolanguages");
    EXPECT_EQ(info.LegalCopyright(), L"(c) the tests");
    EXPECT_EQ(info.LegalTrademarks(), L"none");
    EXPECT_EQ(info.OriginalFileName(), L"version_two_languages.dll");
    EXPECT_EQ(info.ProductName(), L"Vorn Tests");
    // Differs from the file version in every part, so a mix-up of the two shows.
    EXPECT_EQ(info.ProductVersion(), L"6.7.8.9");
    EXPECT_EQ(info.Comments(), L"first table");
    EXPECT_EQ(info.MajorVersion(), 2);
    EXPECT_EQ(info.MinorVersion(), 3);
    EXPECT_EQ(info.ReleaseVersion(), 4);
    EXPECT_EQ(info.Build(), 5);
    EXPECT_TRUE(info.DebugBuild());
    EXPECT_TRUE(info.PreRelease());
    EXPECT_TRUE(info.Patched());
    EXPECT_TRUE(info.PrivateBuild());
    EXPECT_TRUE(info.SpecialBuild());
    EXPECT_FALSE(info.InfoInferred());
    EXPECT_NE(info.Icon(), nullptr);

    // The next file starts from nothing: its fixed version, no strings, and only its own flag.
    info.SetFileName(HostPath(VORN_VERSION_NO_STRINGS));
    // The text versions and the numbers have different sources: without strings the text falls
    // back to zeros, while the fixed information still gives 1 and 7 below.
    EXPECT_EQ(info.FileVersion(), L"0.0.0.0");
    EXPECT_EQ(info.CompanyName(), L"");
    EXPECT_EQ(info.LanguageCodepage(), L"000004B0");
    EXPECT_EQ(info.MajorVersion(), 1);
    EXPECT_EQ(info.Build(), 7);
    EXPECT_TRUE(info.InfoInferred());
    // The previous file had this flag set, so a leftover would show here.
    EXPECT_FALSE(info.DebugBuild());
}

TEST(FileVersion, MissingFilesAndFilesWithoutAResource) {
    TVornFileVersionInformation info;
    // Loaded first so that the zeros and empty strings below prove the old values were cleared.
    info.SetFileName(HostPath(VORN_VERSION_TWO_LANGUAGES));
    info.SetFileName(HostPath(VORN_VERSION_NONE));
    EXPECT_EQ(info.FileVersion(), L"0.0.0.0");
    EXPECT_EQ(info.ProductVersion(), L"0.0.0.0");
    EXPECT_EQ(info.MajorVersion(), 0);
    EXPECT_EQ(info.CompanyName(), L"");
    // Until here the failed load was silent; with the flag set, the same file throws.
    info.ExceptionOnError = true;
    EXPECT_THROW(info.SetFileName(HostPath(VORN_VERSION_NONE)), EVornFileVersionInformationException);

    const std::wstring missing = L"C:\\no\\such\\file.dll";
    try {
        info.SetFileName(missing);
        ADD_FAILURE() << "no exception";
    } catch (const EVornFileVersionInformationException& e) {
        EXPECT_EQ(e.Message(), L"\"" + missing + L"\" does not exist.");
    }
    // The same object has to work again after throwing, now reporting the missing file through its
    // defaults alone.
    info.ExceptionOnError = false;
    info.SetFileName(missing);
    EXPECT_EQ(info.FileVersion(), L"0.0.0.0");
    EXPECT_EQ(info.FileDescription(), L"");
    EXPECT_EQ(info.Icon(), nullptr);
}

// The program's own module: this test program carries the two-language resource too.
TEST(FileVersion, TheApplicationsOwnVersion) {
    // No file name is set: the values have to be available from construction alone.
    TVornApplicationVersionInfo own;
    EXPECT_EQ(own.FileVersion(), L"2.3.4.5");
    EXPECT_EQ(own.CompanyName(), L"Vorn Test Company");
}
