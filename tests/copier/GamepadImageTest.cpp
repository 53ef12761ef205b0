/*
 * Builds firmware images from recipes, writes them to a temporary folder and runs the real file
 * check over them, so that the image maker and the check are held to the same rules. The fixture
 * carries the bytes from BuildGamepadImage through a file to CheckFirmwareFile, while the limits
 * of a recipe and the command line parser are tested without any file. The last test closes the
 * circle by running the built program in a shell and comparing what it prints with what the check
 * finds.
 */
#include "maker/GamepadImage.h"
#include "CopierTestSupport.h"
#include "core/Crc32.h"
#include "core/FirmwareCheck.h"
#include "maker/MakeGamepadImageArgs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace copier_test;
using namespace tarnwick;

namespace {

class GamepadImage : public ::testing::Test {
protected:
    // Each call writes over the same pad.dat, so a result belongs to the image of that call only.
    // It is returned by value and stays usable after the next call.
    FirmwareCheckResult Check(const std::vector<uint8_t>& image) {
        const fs::path path = m_dir.Path() / "pad.dat";
        WriteFile(path, image);
        return CheckFirmwareFile(path.string());
    }
    TempDir m_dir;
};

} // namespace

// Every kind of image the maker offers, with either info block place and either marker A, gets
// exactly the answer the maker promises from the real check.
TEST_F(GamepadImage, CheckGivesThePromisedResult) {
    // None is added by hand so that the sound image goes through the same loop as the damaged
    // ones.
    std::vector<GamepadImageDefect> defects = AllDefects();
    defects.push_back(GamepadImageDefect::None);
    for (uint8_t markerB : {uint8_t{'N'}, uint8_t{'R'}}) {
        for (uint8_t markerA : {uint8_t{'0'}, uint8_t{','}}) {
            for (GamepadImageDefect defect : defects) {
                GamepadImageRecipe recipe;
                recipe.markerA = markerA;
                recipe.markerB = markerB;
                recipe.defect = defect;
                SCOPED_TRACE(std::string(DefectName(defect)) + " " + char(markerA) + char(markerB));
                // A refused recipe ends the whole test here, before an image is built from it. A
                // wrong check result below only marks the failure, and the loop goes on.
                ASSERT_EQ(GamepadImageRecipeError(recipe), "");
                const FirmwareCheckResult result = Check(BuildGamepadImage(recipe));
                EXPECT_EQ(result.nResult, ExpectedCheckResult(defect));
            }
        }
    }
    // The loop compares the check with the maker's own table; this line also ties one entry of
    // that table to a named constant.
    EXPECT_EQ(ExpectedCheckResult(GamepadImageDefect::MarkerBCopy), CHECK_MARKER_B_MISMATCH);
}

TEST_F(GamepadImage, ValidImageCarriesVersionSizeAndSeed) {
    GamepadImageRecipe recipe;
    recipe.major = 2;
    recipe.minor = 123;
    // The upper limit is inclusive: this length passes here, and one byte more is refused in the
    // recipe test below.
    recipe.length = FIRMWARE_MAX_LENGTH;
    recipe.markerB = 'R';
    const std::vector<uint8_t> image = BuildGamepadImage(recipe);
    ASSERT_EQ(image.size(), static_cast<size_t>(FIRMWARE_MAX_LENGTH));
    const FirmwareCheckResult result = Check(image);
    ASSERT_EQ(result.nResult, CHECK_OK);
    EXPECT_EQ(result.strVersion, "V2.123");
    // The checksum runs over the whole image, from the first byte to the last.
    EXPECT_EQ(result.nCrc, Crc32(image.data(), image.size()));

    // The seed changes the checksum, not the validity.
    recipe.seed = 2;
    const FirmwareCheckResult other = Check(BuildGamepadImage(recipe));
    EXPECT_EQ(other.nResult, CHECK_OK);
    EXPECT_NE(other.nCrc, result.nCrc);
}

TEST(GamepadImageRecipe, RejectsWhatCannotBeValid) {
    GamepadImageRecipe recipe;
    recipe.length = 21011; // holds a block at 0x4E00 but not at 0x5200
    EXPECT_EQ(GamepadImageRecipeError(recipe), "");
    recipe.markerB = 'R';
    EXPECT_NE(GamepadImageRecipeError(recipe), "");
    // With 'R' the block starts at 0x5200 = 20992. A length of 21011 leaves 19 bytes from there
    // and is refused; 21012 leaves 20 and is accepted.
    recipe.length = 21012;
    EXPECT_EQ(GamepadImageRecipeError(recipe), "");
    recipe.length = FIRMWARE_MAX_LENGTH + 1;
    EXPECT_NE(GamepadImageRecipeError(recipe), "");
    // The length is back in range, so only marker A can cause the refusal that follows.
    recipe.length = 30000;
    recipe.markerA = 'x';
    EXPECT_NE(GamepadImageRecipeError(recipe), "");
}

TEST(MakeGamepadImageArgs, Table) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string error = ""; // when given: the whole message
    };
    // Values are given both as "--info-at R" and as "--info-at=R", and after a bare "--" the name
    // "-out.dat" counts as the output file. "40000x" is refused although it begins with a number.
    // Rows without a message check only that parsing fails and says something.
    const Case cases[] = {
        {{"out.dat"}, true},
        {{"--image-version", "2.123", "--info-at", "R", "--marker-a", ",", "out.dat"}, true},
        {{"--invalid", "tag", "--seed", "7", "--tag", "ABCD", "out.dat"}, true},
        {{"--image-version=1.07", "--info-at=R", "--", "-out.dat"}, true},
        {{}, false},
        {{"a.dat", "b.dat"}, false},
        {{"--image-version", "1.256", "out.dat"}, false},
        {{"--image-version", "105", "out.dat"}, false},
        {{"--image-version", "-1.5", "out.dat"}, false},
        {{"--info-at", "X", "out.dat"}, false},
        {{"--marker-a", "1", "out.dat"}, false},
        {{"--tag=ABC", "out.dat"}, false, "bad value \"ABC\" for --tag"},
        {{"--invalid", "none", "out.dat"}, false},
        {{"--invalid", "everything", "out.dat"}, false},
        {{"--size", "19000", "out.dat"}, false},
        {{"--size", "40000x", "out.dat"}, false},
        {{"out.dat", "--seed"}, false, "--seed needs a value"},
        {{"--bogus", "out.dat"}, false, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        // Request and error are new for each row, so nothing left by an earlier row can satisfy
        // the checks.
        MakeGamepadImageRequest request;
        std::string error;
        EXPECT_EQ(ParseMakeGamepadImageArgs(c.args, request, error), c.ok);
        EXPECT_EQ(error.empty(), c.ok);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }

    MakeGamepadImageRequest request;
    std::string error;
    ASSERT_TRUE(ParseMakeGamepadImageArgs(
        {"--image-version", "2.123", "--info-at", "R", "--marker-a", ",", "--tag", "ABCD", "x.dat"},
        request, error));
    EXPECT_EQ(request.recipe.major, 2);
    EXPECT_EQ(request.recipe.minor, 123);
    EXPECT_EQ(request.recipe.markerA, ',');
    EXPECT_EQ(request.recipe.markerB, 'R');
    // The length of four is given explicitly, so the comparison does not rely on a terminating
    // zero after the tag.
    EXPECT_EQ(std::string(request.recipe.tag, 4), "ABCD");
    EXPECT_EQ(request.outputPath, "x.dat");

    // --help and --version answer whatever else is on the line.
    MakeGamepadImageRequest help;
    ASSERT_TRUE(ParseMakeGamepadImageArgs({"--bogus", "-h"}, help, error));
    EXPECT_EQ(help.action, MakeGamepadImageRequest::Action::Help);
    MakeGamepadImageRequest version;
    ASSERT_TRUE(ParseMakeGamepadImageArgs({"out.dat", "--version"}, version, error));
    EXPECT_EQ(version.action, MakeGamepadImageRequest::Action::Version);
}

TEST(MakeGamepadImageArgs, HelpFitsEightyColumns) {
    const std::string help = MakeGamepadImageUsage("velmor-make-gamepad-image");
    // Finding the last defect's name shows that the list in the help text runs to its end.
    EXPECT_NE(help.find(DefectName(AllDefects().back())), std::string::npos);
    // Here from is the start of a line and end its newline, so end - from is the length in bytes
    // without the newline; exactly 80 still passes.
    std::size_t from = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         from = end + 1, end = help.find('\n', from))
        EXPECT_LE(end - from, 80u) << help.substr(from, end - from);
}

// The program itself writes the file it names, and the check agrees with what it prints.
TEST_F(GamepadImage, ProgramWritesACheckableFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "runs the program through a POSIX shell";
#endif
    const fs::path out = m_dir.Path() / "pad with space.dat";
    const fs::path log = m_dir.Path() / "out.txt";
    // The single quotes keep the shell from splitting the output name at its spaces.
    const std::string command = std::string("'") + MAKE_GAMEPAD_IMAGE +
                                "' --image-version 1.7 --info-at R '" + out.string() + "' > '" +
                                log.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const FirmwareCheckResult result = CheckFirmwareFile(out.string());
    ASSERT_EQ(result.nResult, CHECK_OK);
    // The minor number is padded to two digits: 1.7 on the command line reads back as V1.07.
    EXPECT_EQ(result.strVersion, "V1.07");
    const std::vector<uint8_t> printed = ReadFile(log);
    const std::string text(printed.begin(), printed.end());
    EXPECT_NE(text.find("V1.07, CRC-32 " + result.strCheckSum), std::string::npos) << text;

    // This run writes over the valid file. It still exits with 0, because the damage was asked
    // for, and the changed check result proves that the file was replaced.
    const std::string bad = std::string("'") + MAKE_GAMEPAD_IMAGE + "' --invalid marker-b '" +
                            out.string() + "' > /dev/null";
    ASSERT_EQ(std::system(bad.c_str()), 0);
    EXPECT_EQ(CheckFirmwareFile(out.string()).nResult, CHECK_BAD_MARKER_B);
}
