// An update against the virtual receiver with the scripted window, on the
// real worker threads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScriptedWindow.h"
#include "common/PublicFunc.h"
#include "engine/Session.h"
#include "engine/TransferLedger.h"
#include "sim/ImageBuilder.h"
#include "sim/VirtualHidPlatform.h"

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEraseWaitForTesting(2);
        dir = std::filesystem::temp_directory_path() /
              ("session-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (window)
            window->StopWorkers();
        window.reset();
        platform.reset();
        std::filesystem::remove_all(dir);
        SetEraseWaitForTesting(1000);
    }

    // The receiver plugged in, the window started: device state shown and a
    // version query running.
    // A session here leaves the receiver in update mode, so that what follows
    // it is the session's own doing (the restart has its own test).
    void Start(sim::ReceiverKnobs knobs = {}) {
        knobs.stayInUpdateMode = true;
        platform = std::make_shared<sim::VirtualHidPlatform>(knobs);
        window = std::make_unique<ScriptedWindow>(platform);
        window->InitialScan();
    }

    std::wstring WriteImage(const sim::ImageBuilder& image, const std::string& name = "fw.dat") {
        const std::filesystem::path file = dir / name;
        EXPECT_TRUE(image.WriteTo(file.string()));
        return Utf8ToWide(file.string());
    }

    // Presses Update with the file chosen and confirmed, and waits for the
    // session's thread to end.
    bool RunUpdate(const std::wstring& file, PromptAnswer confirm = PromptAnswer::Ok) {
        window->ChooseFile(file);
        window->AnswerPrompt(confirm);
        if (!window->OnBtnUpdate())
            return false;
        return WaitForWorkers();
    }

    bool WaitForWorkers(int timeoutMs = 20000) {
        return window->WaitFor([this] { return window->WorkersFinished(); }, timeoutMs);
    }

    std::vector<std::wstring> PromptTexts() const {
        std::vector<std::wstring> out;
        for (const auto& p : window->Prompts())
            out.push_back(p.text);
        return out;
    }

    static constexpr const wchar_t* kSuccess = L"Firmware upgraded successful!";
    static constexpr const wchar_t* kFailure = L"Firmware update failure";

    std::filesystem::path dir;
    std::shared_ptr<sim::VirtualHidPlatform> platform;
    std::unique_ptr<ScriptedWindow> window;
};
