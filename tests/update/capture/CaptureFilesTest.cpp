// Every capture in the captures folder, replayed through the engine as
// update-cli would run it: the writes match and the session ends as noted in
// the capture. A capture sent in by a user runs here once it (and the image
// its "image" note names) is put into the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CaptureSession.h"
#include "common/PublicFunc.h"
#include "engine/Session.h"
#include "hid/capture/ReplayHidPlatform.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CaptureFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(VELMOR_CAPTURE_DIR, ec))
        if (e.path().extension() == ".hidcap")
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

class CaptureFilesTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { SetEraseWaitForTesting(2); }
    void TearDown() override { SetEraseWaitForTesting(1000); }
};

TEST_P(CaptureFilesTest, ReplaysToTheRecordedEnd) {
    const std::string path = GetParam();
    capture::Capture cap;
    std::string error;
    ASSERT_TRUE(capture::LoadCapture(path, &cap, &error)) << error;
    const std::string image = CaptureImagePath(path, cap.NoteText("image"));
    if (!image.empty()) {
        ASSERT_TRUE(fs::exists(image)) << "the capture's image is missing: " << image;
    }
    const std::vector<std::string> prompts = cap.NoteTexts("prompt");
    const std::string result = cap.NoteText("result");
    const std::string exitCode = cap.NoteText("exit"); // written by update-cli

    auto replay =
        std::make_shared<capture::ReplayHidPlatform>(std::move(cap), capture::ReplayTiming::Fast);
    const SessionRun run = RunCliSession(replay, image);
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(replay->Complete()) << replay->Summary();
    if (!prompts.empty()) {
        std::vector<std::string> shown;
        for (const std::wstring& p : run.prompts)
            shown.push_back(WideToUtf8(p));
        EXPECT_EQ(shown, prompts);
    }
    if (!result.empty()) {
        EXPECT_EQ(run.succeeded ? "success" : "failure", result);
    }
    if (!exitCode.empty() && !image.empty()) {
        EXPECT_EQ(run.succeeded, exitCode == "0");
    }
}

std::string CaseName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + "_" + std::to_string(info.index);
}

// An empty folder fails below instead.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CaptureFilesTest);
INSTANTIATE_TEST_SUITE_P(Folder, CaptureFilesTest, ::testing::ValuesIn(CaptureFiles()), CaseName);

// The four sessions recorded over hidraw are always there, so that a folder
// that is not found cannot pass as an empty one.
TEST(CaptureFolderTest, HoldsTheRecordedSessions) {
    EXPECT_GE(CaptureFiles().size(), 4u) << VELMOR_CAPTURE_DIR;
}

} // namespace
