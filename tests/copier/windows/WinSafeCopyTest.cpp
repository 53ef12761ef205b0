#include "CopierTestSupport.h"
#include "SafeCopy.h"
#include "WinText.h"

#include <gtest/gtest.h>

using namespace copier_test;
using tarnwick::CopyFileIntoFolder;

namespace {

std::string Utf8(const fs::path& path) {
    return tarnwick::Utf8FromWide(path.wstring());
}

std::vector<uint8_t> Content(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

TEST(WinSafeCopy, CopiesContentUnderTheSameNameAndReplacesAnOldCopy) {
    TempDir dir;
    const fs::path source = dir.Path() / "src" / "fw v1.05.dat";
    const fs::path drive = dir.Path() / "drive";
    fs::create_directories(drive);
    const auto bytes = Content(150 * 1024); // more than one buffer
    WriteFile(source, bytes);
    WriteFile(drive / "fw v1.05.dat", Content(10)); // an older, shorter copy

    ASSERT_TRUE(CopyFileIntoFolder(Utf8(source), Utf8(drive)));
    EXPECT_EQ(ReadFile(drive / "fw v1.05.dat"), bytes);
    // A root such as E:\ ends in a separator already.
    ASSERT_TRUE(CopyFileIntoFolder(Utf8(source), Utf8(drive) + "\\"));
    EXPECT_EQ(ReadFile(drive / "fw v1.05.dat"), bytes);
}

TEST(WinSafeCopy, NamesAreTakenLiterally) {
    TempDir dir;
    const fs::path drive = dir.Path() / "drive";
    fs::create_directories(drive);
    // (| < > " are not allowed in Windows file names at all.)
    for (const wchar_t* name : {L"a & b.dat", L"(x) && y.dat", L"^caret%PATH%.dat", L"-leading.dat",
                                L"\u56fa\u4ef6 \u00fc.dat"}) {
        SCOPED_TRACE(tarnwick::Utf8FromWide(name));
        const fs::path source = dir.Path() / name;
        WriteFile(source, Content(100));
        ASSERT_TRUE(CopyFileIntoFolder(Utf8(source), Utf8(drive)));
        EXPECT_EQ(ReadFile(drive / name), Content(100));
    }
    // Nothing else appeared.
    size_t nFiles = 0;
    for (const auto& entry : fs::directory_iterator(drive)) {
        (void)entry;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 5u);
}

TEST(WinSafeCopy, FailuresReportFailureAndLeaveNoTarget) {
    TempDir dir;
    const fs::path source = dir.Path() / "fw.dat";
    WriteFile(source, Content(100));
    // No such folder.
    EXPECT_FALSE(CopyFileIntoFolder(Utf8(source), Utf8(dir.Path() / "missing")));
    // No such source: nothing is created under its name.
    const fs::path drive = dir.Path() / "drive";
    fs::create_directories(drive);
    EXPECT_FALSE(CopyFileIntoFolder(Utf8(dir.Path() / "gone.dat"), Utf8(drive)));
    EXPECT_FALSE(fs::exists(drive / "gone.dat"));
    // A folder is no firmware file.
    EXPECT_FALSE(CopyFileIntoFolder(Utf8(drive), Utf8(dir.Path())));
    // No file name at all.
    EXPECT_FALSE(CopyFileIntoFolder(Utf8(dir.Path()) + "\\", Utf8(drive)));
}

TEST(WinSafeCopy, RefusesToCopyAFileOntoItself) {
    TempDir dir;
    const fs::path source = dir.Path() / "fw.dat";
    WriteFile(source, Content(100));
    EXPECT_FALSE(CopyFileIntoFolder(Utf8(source), Utf8(dir.Path())));
    EXPECT_EQ(ReadFile(source), Content(100)) << "the source was truncated";
}

} // namespace
