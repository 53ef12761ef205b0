// A folder of firmware images for update-cli's tests, and the program's path.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessRunner.h"
#include "sim/ImageBuilder.h"

// Gives each test its own folder, named after the process and the test, and runs the command-line
// program in it unless the test chooses another working directory. Images written here can
// therefore be passed by full path or by bare name, and TearDown removes them with the folder.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("update-cli-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids are reused, so a folder left by an interrupted earlier run could have the
        // same name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Image(const std::string& name, const sim::ImageBuilder& image) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(image.WriteTo(path));
        return path;
    }

    ProcessResult Cli(std::vector<std::string> args, ProcessOptions options = {}) {
        // The arguments come by value, so putting the program's path in front leaves the caller's
        // list alone.
        args.insert(args.begin(), VELMOR_UPDATE_CLI);
        if (options.workDir.empty())
            options.workDir = dir.string();
        return RunProcess(args, options);
    }

    std::filesystem::path dir;
};

// On failure both arguments are evaluated a second time for the message, so they should have no
// side effects.
#define EXPECT_HAS(haystack, needle)                                                               \
    EXPECT_NE(std::string(haystack).find(needle), std::string::npos)                               \
        << "missing: " << (needle) << "\nin:\n"                                                    \
        << (haystack)
