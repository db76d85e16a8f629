// Helpers shared by the portable tests: a temporary folder per test, and the message of an expected exception.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "VornSysUtils.h"

namespace vorn::test {

// The message of the exception of class E that AAction raises, or "(nothing raised)".
template <class E, class F>
std::wstring MessageOf(F AAction) {
    try {
        AAction();
    } catch (const E& e) {
        return e.Message();
    }
    return L"(nothing raised)";
}

// A fixture with a new, empty folder under the temporary folder for each test, removed with everything in it.
class TTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        FRoot = std::filesystem::temp_directory_path() / ("vorn_test_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(FRoot);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(FRoot, ec);
    }
    // A name in the folder as the framework takes file names (UTF-8 natively).
    std::wstring Name(const std::wstring& AName) const {
        const std::u8string root = FRoot.u8string();
        return Utf8ToWide(std::string(root.begin(), root.end())) + L"/" + AName;
    }
    // The number of entries in the folder.
    std::size_t Files() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(FRoot), {}));
    }

    std::filesystem::path FRoot;
};

}  // namespace vorn::test
