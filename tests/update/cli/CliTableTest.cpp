// update-cli's command lines over the virtual receiver: exit status and the
// words a user or a script relies on.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "CliFixture.h"

namespace {

struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> says;    // each somewhere in stdout + stderr
    std::string input = {};           // standard input
    std::vector<std::string> never{}; // none of these anywhere
};

class CliTableTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        Image("good.dat", sim::ImageBuilder::TwoSections(2048, 700, sim::VersionWord(107)));
        Image("one.dat", sim::ImageBuilder::OneSection(1000, sim::VersionWord(123, 2)));
        Image("empty.dat", sim::ImageBuilder());
        std::filesystem::create_directories(dir / "folder.dat");
        // The AT header's version word is 0.
        Image("badat.dat", sim::ImageBuilder::TwoSections(2048, 700).Version(0));
        // The first section claims more data than the file holds.
        Image("toolong.dat", sim::ImageBuilder::OneSection(1000).LengthWord(5000));
        Image("short.dat", sim::ImageBuilder().ShortHeader(12));
    }

    void RunTable(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::string line;
            for (const std::string& a : row.args)
                line += a + " ";
            SCOPED_TRACE("update-cli " + line);
            ProcessOptions o;
            o.input = row.input;
            const ProcessResult r = Cli(row.args, o);
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, row.exitCode) << r.Both();
            for (const std::string& s : row.says)
                EXPECT_HAS(r.Both(), s);
            for (const std::string& s : row.never)
                EXPECT_EQ(r.Both().find(s), std::string::npos) << s << " in\n" << r.Both();
        }
    }
};

const char* const kVirtual = "(virtual receiver)";

TEST_F(CliTableTest, FlashOutcomesAndTheirExitCodes) {
    RunTable({
        {{"flash", "--virtual", "--yes", "good.dat"},
         0,
         {"Receiver firmware: V1.05 (virtual receiver)", "Update firmware version: V1.07",
          "Firmware upgraded successful!", "Update succeeded: the receiver took all 2748 bytes",
          kVirtual}},
        // Options after the image, as scripts write them.
        {{"flash", "good.dat", "--yes", "--virtual"}, 0, {"Update succeeded"}},
        {{"flash", "--virtual", "--yes", "--verify", "one.dat"},
         0,
         {"Verified: the receiver reports V1.23  Beta2", kVirtual}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "fail18@5", "good.dat"},
         1,
         {"Firmware update failure", "the receiver refused the update", "stays in update mode",
          kVirtual},
         "",
         {"Update succeeded"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault=fail15@70", "good.dat"},
         1,
         {"the receiver refused the update"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "unplug@20", "good.dat"},
         1,
         {"the receiver was unplugged", "Plug it in again"},
         "",
         {"Update succeeded"}},
        // A refused write (messages: 1 the version query, 2 UPDATE_REQUEST, 3 the
        // header, 4-67 the data, 68 the erase, 69-90 the boot writes, 91 the end)
        // ends the update as failed, though the receiver asks again.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "refuse-error@3", "good.dat"},
         1,
         {"did not go out whole", "stays in update mode"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "refuse-timeout@13", "good.dat"},
         1,
         {"did not go out whole"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "refuse-short@70", "good.dat"},
         1,
         {"did not go out whole"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "refuse-error@91", "good.dat"},
         1,
         {"did not go out whole"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        {{"flash", "--virtual", "--yes", "--virtual-fault", "silent@8", "--stall-timeout", "0.5",
          "good.dat"},
         1,
         {"the receiver answered nothing for 0.5 s", "stays in update mode"}},
        // Silent before the update begins: stopped as well, never success.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "silent@1", "--stall-timeout", "0.3",
          "good.dat"},
         1,
         {"answered nothing"}},
        {{"flash", "--virtual", "--virtual-fault", "erase-error", "--yes", "good.dat"},
         1,
         {"the receiver could not erase its flash"}},
    });
}

TEST_F(CliTableTest, AnswersToTheQuestion) {
    RunTable({
        {{"flash", "--virtual", "good.dat"}, 0, {"[y/N]", "Update succeeded"}, "y\n"},
        {{"flash", "--virtual", "good.dat"},
         1,
         {"not confirmed: nothing was written"},
         "n\n",
         {"Update succeeded", "Progress"}},
        {{"flash", "--virtual", "good.dat"},
         1,
         {"no answer to the question (end of input; --yes confirms)"},
         "",
         {"Progress"}},
    });
}

TEST_F(CliTableTest, ImagesThatWouldFailAreRefusedBeforeTheReceiver) {
    const std::vector<std::string> untouched = {"Receiver connected", "Receiver firmware"};
    RunTable({
        {{"flash", "--virtual", "--yes", "empty.dat"},
         2,
         {"it is empty", "nothing was sent"},
         "",
         untouched},
        {{"flash", "--virtual", "--yes", "folder.dat"}, 2, {"it is a directory"}, "", untouched},
        {{"flash", "--virtual", "--yes", "badat.dat"},
         2,
         {"second (AT) section header is refused"},
         "",
         untouched},
        {{"flash", "--virtual", "--yes", "toolong.dat"}, 2, {"total length 0"}, "", untouched},
        {{"flash", "--virtual", "--yes", "short.dat"},
         2,
         {"shorter than one 28-byte"},
         "",
         untouched},
        {{"flash", "--virtual", "--yes", "missing.dat"}, 2, {"cannot be opened"}, "", untouched},
        // Without --virtual the image is judged before any device is looked for.
        {{"flash", "--yes", "empty.dat"}, 2, {"it is empty"}, "", {"no receiver"}},
    });
}

TEST_F(CliTableTest, MistakesNameWhatIsWrong) {
    RunTable({
        {{"--bogus"}, 2, {"unknown option '--bogus'"}},
        {{"flash", "--virtual", "--virtual-version", "garbage", "good.dat"},
         2,
         {"'garbage' for --virtual-version", "0x00010064", "65636", "1.07"}},
        {{"version", "--virtual", "--virtual-version", "1.2.3"}, 2, {"--virtual-version"}},
        {{"version", "--virtual", "--virtual-fault", "boom@3"},
         2,
         {"'boom@3' for --virtual-fault", "fail18@N"}},
        {{"flash", "--virtual-version", "1.07", "good.dat"}, 2, {"add --virtual"}},
        {{"flash", "--virtual", "--stall-timeout", "soon", "good.dat"},
         2,
         {"'soon' for --stall-timeout"}},
        {{"flash", "--virtual", "--wait"}, 2, {"--wait needs a number of seconds"}},
        {{"good.dat"}, 2, {"update-cli flash good.dat"}},
        {{"--device", "auto", "--yes", "good.dat"}, 2, {"--device is gone", "--virtual"}},
        {{"flash"}, 2, {"flash needs an image file"}},
        {{"flash", "--virtual", "good.dat", "one.dat"}, 2, {"unexpected argument 'one.dat'"}},
        {{"flash", "--virtual", "-x.dat"}, 2, {"unknown option '-x.dat'"}},
        {{"frobnicate"}, 2, {"unknown command 'frobnicate'"}},
        {{}, 2, {"no command given"}},
        {{"--yes=1", "list"}, 2, {"--yes takes no value"}},
    });
}

TEST_F(CliTableTest, OtherCommands) {
    RunTable({
        {{"--help"}, 0, {"Commands:", "flash IMAGE", "Exit status:", "130", "--virtual-fault"}},
        {{"--version"}, 0, {"update-cli " VELMOR_VERSION}},
        {{"version", "--virtual"}, 0, {"Receiver firmware: V1.05 (virtual receiver)"}},
        {{"version", "--virtual", "--virtual-version", "1.07"}, 0, {"V1.07 (virtual receiver)"}},
        {{"version", "--virtual", "--virtual-version", "0x00010064"}, 0, {"V1.00  Beta1"}},
        {{"version", "--virtual", "--virtual-version", "65636"}, 0, {"V1.00  Beta1"}},
        {{"list", "--virtual"}, 0, {"virtual:0  update mode  V1.05 (virtual receiver)"}},
        {{"info", "good.dat"},
         0,
         {"Section 1 (main): address 0x00004000, length 2048 bytes, version V1.07",
          "Section 2 (boot): address 0x00080000, length 700 bytes", "Total: 2748 bytes of data",
          "Confirmation: Update firmware version: V1.07", "would be sent whole"},
         "",
         {kVirtual}},
        {{"info", "one.dat"}, 0, {"Update firmware version: V1.23  Beta2"}},
        {{"info", "badat.dat"}, 2, {"Section 1 (main)", "AT) section header is refused"}},
        {{"info", "--virtual", "good.dat"}, 2, {"--virtual does not apply to info"}},
    });
}

TEST_F(CliTableTest, FileNamesReachTheOpenAsBytes) {
    const std::string odd = "caf\xE9 x\n-y.dat"; // Latin-1, a space, a newline
    std::filesystem::copy_file(dir / "good.dat", dir / odd);
    std::filesystem::copy_file(dir / "good.dat", dir / "-lead.dat");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::copy_file(dir / "good.dat", dir / "sub" / "in sub.dat");
    const std::string base = dir.string();
    RunTable({
        {{"flash", "--virtual", "--yes", "--", odd},
         0,
         {"Firmware image: " + base + "/caf\\xE9 x\\n-y.dat", "Update succeeded"}},
        {{"flash", "--virtual", "--yes", "--", "-lead.dat"}, 0, {"Update succeeded"}},
        {{"flash", "--virtual", "--yes", "./sub/./in sub.dat"},
         0,
         {"Firmware image: " + base + "/sub/in sub.dat (virtual receiver)"},
         "",
         {"/./"}},
        {{"info", "--", odd}, 0, {"Image: " + base + "/caf\\xE9 x\\n-y.dat"}},
    });
}

// Scripts need the progress as lines, one per tenth.
TEST_F(CliTableTest, ProgressIsPlainLinesWhenNotATerminal) {
    const ProcessResult r = Cli({"flash", "--virtual", "--yes", "good.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.Both();
    // One line per tenth, the last at 100%.
    std::size_t lines = 0;
    for (std::size_t at = r.out.find("Progress: "); at != std::string::npos;
         at = r.out.find("Progress: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10u) << r.out;
    EXPECT_HAS(r.out, "Progress: 100%");
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("\033["), std::string::npos);
}

// On a terminal: one line redrawn in place, at most ten times a second.
TEST_F(CliTableTest, ProgressIsOneRedrawnLineOnATerminal) {
    Image("big.dat", sim::ImageBuilder::TwoSections(64 * 1024, 8 * 1024));
    ProcessOptions o;
    o.outputIsTerminal = true;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "300", "big.dat"}, o);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.Both();
    EXPECT_EQ(r.out.find("Progress: "), std::string::npos);
    const auto redraws = static_cast<double>(std::count(r.out.begin(), r.out.end(), '\r'));
    EXPECT_GE(redraws, 2);
    EXPECT_LE(redraws, seconds * 10 + 2) << seconds << " s";
    EXPECT_HAS(r.out, "100%  72.0 KiB / 72.0 KiB");
    EXPECT_HAS(r.out, "left  boot");
    EXPECT_HAS(r.out, "Firmware upgraded successful!");
}

} // namespace

// A session recorded with --record plays back with --replay, without the
// virtual receiver and without hardware; a replay that differs fails.
TEST_F(CliTableTest, RecordedSessionReplays) {
    RunTable({
        {{"flash", "--virtual", "--yes", "--record", "session.hidcap", "good.dat"},
         0,
         {"Update succeeded"}},
        {{"flash", "--yes", "--replay", "session.hidcap", "good.dat"},
         0,
         {"Update succeeded: the receiver took all 2748 bytes", "Replay complete"},
         "",
         {kVirtual}},
        {{"flash", "--yes", "--replay", "session.hidcap", "--replay-timing", "real", "good.dat"},
         0,
         {"Replay complete"}},
        // Another image sends other reports than the receiver took.
        {{"flash", "--yes", "--replay", "session.hidcap", "one.dat"},
         1,
         {"Replay failed: write #"},
         "",
         {"Update succeeded"}},
        {{"flash", "--yes", "--replay", "missing.hidcap", "good.dat"}, 2, {"missing.hidcap"}},
        {{"flash", "--yes", "--virtual", "--replay", "session.hidcap", "good.dat"},
         2,
         {"leave out --virtual"}},
        {{"flash", "--yes", "--replay-timing", "real", "good.dat"}, 2, {"add --replay FILE"}},
        {{"info", "--record", "x.hidcap", "good.dat"}, 2, {"do not apply to info"}},
    });
    std::ifstream capture(dir / "session.hidcap");
    std::string header;
    std::getline(capture, header);
    EXPECT_EQ(header, "velmor-hid-capture 1");
}
