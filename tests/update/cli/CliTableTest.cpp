// update-cli's command lines over the virtual receiver: exit status and the
// words a user or a script relies on.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "CliFixture.h"

namespace {

// Runs update-cli as a child process, mostly against a virtual receiver, and compares its exit
// status and printed text with what a user or script should see. A fixture first fills a directory
// with good and broken images, and the tests then name those files on the command line. Most tests
// are tables of rows that one runner takes in order, so a later row can use a file that an earlier
// one wrote. Tests that need parsed JSON, a terminal, a signal in mid-transfer or another program
// name start the process themselves. Across the tables, 0 means done, 1 failed or not confirmed, 2
// refused before anything was sent, or a replay that could not start, and 5 written but not
// verified.
struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> says;    // each somewhere in stdout + stderr
    std::string input = {};           // standard input
    // Rows are filled by position, so a row that lists forbidden words has to give its input
    // first, with "" for none. An empty input also means that a question meets the end of input.
    std::vector<std::string> never{}; // none of these anywhere
    // Root can read a file whatever its mode, so a "Permission denied" row would not fail as
    // expected when the tests run as root. The row for private.dat sets this to drop those rights
    // first.
    bool asNobody = false;            // run as a user who may not read what root made private
};

// GoogleTest builds a new fixture and calls SetUp for each TEST_F, so a test may add files such as
// big.dat without affecting another.
class CliTableTest : public CliTest {
protected:
    void SetUp() override {
        // The base set-up comes first because what follows writes into dir.
        CliTest::SetUp();
        // The sizes give the totals the tests expect: 2048 + 700 = 2748 bytes. In chunks of 32
        // that is 64 for the first section and 22 for the second, the last one only partly filled.
        // Version word 107 is shown as V1.07, newer than the V1.05 that the virtual receiver
        // reports by default.
        Image("good.dat", sim::ImageBuilder::TwoSections(2048, 700, sim::VersionWord(107)));
        Image("one.dat", sim::ImageBuilder::OneSection(1000, sim::VersionWord(123, 2)));
        Image("empty.dat", sim::ImageBuilder());
        // A directory with an image's name, to show that the kind of file is checked and not just
        // its presence.
        std::filesystem::create_directories(dir / "folder.dat");
        // The AT header's version word is 0.
        Image("badat.dat", sim::ImageBuilder::TwoSections(2048, 700).Version(0));
        // The first section claims more data than the file holds.
        Image("toolong.dat", sim::ImageBuilder::OneSection(1000).LengthWord(5000));
        // 12 bytes are fewer than the 28 of one section header, so there is no header to read.
        Image("short.dat", sim::ImageBuilder().ShortHeader(12));
        // 100 is 3 x 32 + 4, so the first section ends inside a chunk while a second one still
        // follows. That combination is what gets refused; one.dat, with 1000 bytes and no second
        // section, is accepted although 1000 is no multiple of 32 either.
        Image("smallat.dat", sim::ImageBuilder::TwoSections(100, 4));
        Image("huge.dat", sim::ImageBuilder::OneSection(64));
        // resize_file needs an existing file, hence the small image before it. 100,000,000 bytes
        // are well above the limit of 16 MiB, which is 16,777,216.
        std::filesystem::resize_file(dir / "huge.dat", 100u * 1000 * 1000); // sparse
        // Taken as the receiver's new version, it reads back as "not known".
        Image("unknown.dat", sim::ImageBuilder::OneSection(1000, 0xFFFFFFFFu));
        std::filesystem::copy_file(dir / "good.dat", dir / "private.dat");
        // The copy has to be complete before the permissions go, since nobody but root could open
        // the file for writing afterwards.
        std::filesystem::permissions(dir / "private.dat", std::filesystem::perms::none);
        // Bytes that are no image (a fixed pseudo-random run).
        std::ofstream noise(dir / "noise.dat", std::ios::binary);
        // A fixed seed gives the same bytes on each run, so noise.dat is refused for the same
        // reason each time.
        uint32_t x = 12345;
        for (int i = 0; i < 3000; ++i) {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
            // every platform. From 12345 the first step gives 3554416254.
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods.
            // For the first step, 3554416254 >> 16 is 54236, whose low byte is 0xDC. The stream is
            // closed when SetUp returns, so the file is complete before a test body starts the
            // program.
            noise.put(static_cast<char>(x >> 16));
        }
    }

    // Runs the rows one after another in the same directory, each as a process of its own. It must
    // return void because ASSERT_FALSE leaves it with a plain return: a row that times out ends
    // the table, but the calling test goes on after the call.
    void RunTable(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::string line;
            for (const std::string& a : row.args)
                line += a + " ";
            // Adds the command line to any failure below, since the line number alone would be the
            // same for all rows.
            SCOPED_TRACE("update-cli " + line);
            ProcessOptions o;
            o.input = row.input;
            o.dropToNobody = row.asNobody;
            const ProcessResult r = Cli(row.args, o);
            // A run that was cut off has no exit status or full output worth comparing, so its row
            // stops here. The checks after it are EXPECTs, which lets one run report every
            // difference and the next row still run.
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.exitCode, row.exitCode) << r.Both();
            // Words are looked for in both streams joined, so a row does not pin down whether a
            // message goes to stdout or stderr.
            for (const std::string& s : row.says)
                EXPECT_HAS(r.Both(), s);
            for (const std::string& s : row.never)
                EXPECT_EQ(r.Both().find(s), std::string::npos) << s << " in\n" << r.Both();
        }
    }
};

// Marks output that came from no real hardware. Rows expect it where the virtual receiver took
// part and forbid it for info and for a replay.
const char* const kVirtual = "(virtual receiver)";

// Success needs the whole sequence: a fault at any stage must give status 1 and no "Update
// succeeded". The exceptions come after the writing is complete: keep-version still reports
// success and then fails the verification with 1, while a receiver that reports no version gives
// 5, because the data did go out.
TEST_F(CliTableTest, FlashOutcomesAndTheirExitCodes) {
    // The fault positions pick different stages of the 91 messages: 3 is the header, 13 the tenth
    // data write (13 - 3), 70 the second boot write and 91 the end. The stall of 3.5 s is just
    // long enough for the waiting line, which starts at 3 s, to appear before the update is given
    // up.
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
        // The line says so while it waits (from 3 s on), then the update fails.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "silent@8", "--stall-timeout", "3.5",
          "good.dat"},
         1,
         {"Stalled: no progress for 3 s", "the receiver made no progress for 3.5 s",
          "stays in update mode"},
         "",
         {"Update succeeded"}},
        // Silent before the update begins: stopped as well, never success.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "silent@1", "--stall-timeout", "0.3",
          "good.dat"},
         1,
         {"made no progress"}},
        // An erase answered busy for ever is a stall too.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "erase-busy@1000", "--stall-timeout",
          "1.5", "good.dat"},
         1,
         {"made no progress for 1.5 s"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        // The receiver ends the transfer at chunk 10 of 86 as if it were done:
        // no end frame, no success.
        {{"flash", "--virtual", "--yes", "--virtual-fault", "end-early@10", "good.dat"},
         1,
         {"the receiver ended the update before all data was sent", "stays in update mode"},
         "",
         {"Update succeeded", "Firmware upgraded successful!"}},
        // After the update the receiver reports the version it had.
        {{"flash", "--virtual", "--yes", "--verify", "--virtual-fault", "keep-version", "one.dat"},
         1,
         {"Update succeeded",
          "verify failed: the receiver reports V1.05, the image carries V1.23  Beta2"},
         "",
         {"Verified"}},
        {{"flash", "--virtual", "--virtual-fault", "erase-error", "--yes", "good.dat"},
         1,
         {"the receiver could not erase its flash"}},
        // Written, but the receiver then reports no version: not a failed update.
        {{"flash", "--virtual", "--yes", "--verify", "unknown.dat"},
         5,
         {"Update succeeded", "written, not verified"},
         "",
         {"run the update again", "run it again"}},
    });
}

// The question names both versions; --yes alone writes only what is newer.
TEST_F(CliTableTest, OlderOrTheSameVersionNeedsToBeAllowedUnderYes) {
    // Traces of an update that went ahead. A refusal has to come before any of them is printed.
    const std::vector<std::string> unsent = {"Progress", "Update succeeded", "Firmware image:"};
    // The virtual receiver has V1.05 unless a row says otherwise, so V1.07 is newer, against 1.10
    // it is a downgrade and against 1.07 a reinstall. A typed "y" is enough for a downgrade, while
    // --yes needs the matching --allow option. Betas rule out comparing plain words: 0x00010064
    // reads as V1.00 Beta1, so the beta number sits in the upper half and makes the word larger
    // although the version is older.
    RunTable({
        {{"flash", "--virtual", "--yes", "good.dat"},
         0,
         {"Update firmware version: V1.07 (V1.05 \u2192 V1.07) [y/N] y"},
         "",
         {"downgrade", "reinstall"}},
        {{"flash", "--virtual", "--virtual-version", "1.10", "--yes", "good.dat"},
         2,
         {"older than the receiver's V1.10", "add --allow-older", "Nothing was sent"},
         "",
         unsent},
        {{"flash", "--virtual", "--virtual-version", "1.10", "--yes", "--allow-older", "good.dat"},
         0,
         {"(V1.10 \u2192 V1.07: a downgrade", "Update succeeded"}},
        {{"flash", "--virtual", "--virtual-version", "1.10", "good.dat"},
         0,
         {"(V1.10 \u2192 V1.07: a downgrade, older than the receiver's firmware)", "[y/N]",
          "Update succeeded"},
         "y\n"},
        {{"flash", "--virtual", "--virtual-version", "1.07", "--yes", "good.dat"},
         2,
         {"already runs V1.07", "add --allow-reinstall"},
         "",
         unsent},
        // Allowing older does not allow the same again, and the other way round.
        {{"flash", "--virtual", "--virtual-version", "1.07", "--yes", "--allow-older", "good.dat"},
         2,
         {"add --allow-reinstall"},
         "",
         unsent},
        {{"flash", "--virtual", "--virtual-version", "1.10", "--yes", "--allow-reinstall",
          "good.dat"},
         2,
         {"add --allow-older"},
         "",
         unsent},
        {{"flash", "--virtual", "--virtual-version", "1.07", "--yes", "--allow-reinstall",
          "good.dat"},
         0,
         {"a reinstall of the version the receiver already runs", "Update succeeded"}},
        // A beta comes before the release of its version.
        {{"flash", "--virtual", "--virtual-version", "1.23", "--yes", "one.dat"},
         2,
         {"older than the receiver's V1.23", "V1.23  Beta2"},
         "",
         unsent},
        {{"--json", "flash", "--virtual", "--virtual-version", "1.10", "--yes", "good.dat"},
         2,
         {"\"change\": \"downgrade\"", "\"result\": \"refused\""}},
        {{"list", "--virtual", "--allow-older"}, 2, {"--allow-older applies to flash only"}},
        {{"version", "--virtual", "--no-query"}, 2, {"--no-query applies to list only"}},
    });
}

TEST_F(CliTableTest, QuietLeavesErrorsAndTheResult) {
    // What -q has to suppress. The question is in this list, so the row that answers it by hand
    // cannot use it, and neither can the version row, whose result is itself a "Receiver firmware"
    // line.
    const std::vector<std::string> chatter = {"Progress", "Receiver connected", "Firmware image",
                                              "[y/N]", "Receiver firmware"};
    // Quiet changes what is printed and not the outcome: the failing row still exits with 1 and
    // gives its reason.
    RunTable({
        {{"-q", "flash", "--virtual", "--yes", "good.dat"},
         0,
         {"Update succeeded: the receiver took all 2748 bytes"},
         "",
         chatter},
        {{"--quiet", "flash", "--virtual", "--yes", "--virtual-fault", "fail18@5", "good.dat"},
         1,
         {"the receiver refused the update"},
         "",
         chatter},
        // The question still needs its answer.
        {{"-q", "flash", "--virtual", "good.dat"}, 0, {"[y/N]", "Update succeeded"}, "y\n"},
        {{"-q", "version", "--virtual"}, 0, {"Receiver firmware: V1.05"}},
        {{"-q", "list", "--virtual"}, 0, {"virtual:0  update mode  V1.05"}},
    });
}

TEST_F(CliTableTest, DeviceChoosesAReceiverThatListShows) {
    // Both spellings, "--device PATH" and "--device=PATH", are covered. A path that matches
    // nothing ends with 2 and names the receivers that are there, and the flash row also checks
    // that the program did not fall back to virtual:0.
    RunTable({
        {{"version", "--virtual", "--device", "virtual:0"}, 0, {"Receiver firmware: V1.05"}},
        {{"flash", "--virtual", "--yes", "--device=virtual:0", "good.dat"},
         0,
         {"Update succeeded"}},
        {{"flash", "--virtual", "--yes", "--device", "/dev/hidraw9", "good.dat"},
         2,
         {"no receiver at /dev/hidraw9", "virtual:0 (update mode)"},
         "",
         {"Update succeeded", "Receiver connected"}},
        {{"version", "--virtual", "--device", "/dev/hidraw9"},
         2,
         {"no receiver at /dev/hidraw9", "virtual:0"},
         "",
         {"Receiver firmware"}},
    });
}

// 0xFFFFFFFF is an answer: the version is not known, and that is what is shown.
TEST_F(CliTableTest, AnUnknownVersionIsShownAsTheWindowShowsIt) {
    // An unknown version does not make the query fail, so the status stays 0. The version command
    // adds "(unknown)" to the question mark, while list keeps to its short form.
    RunTable({
        {{"version", "--virtual", "--virtual-version", "0xFFFFFFFF"},
         0,
         {"Receiver firmware: ? (unknown)"},
         "",
         {"did not report"}},
        {{"list", "--virtual", "--virtual-version", "0xFFFFFFFF"},
         0,
         {"virtual:0  update mode  ?"}},
    });
}

// What --json prints is one document a script can parse; the exit codes stay.
TEST_F(CliTableTest, JsonDocumentsForScripts) {
    using nlohmann::json;
    // The same idea as a table row, but with a function that inspects the parsed document in place
    // of words to search for.
    struct JsonRow {
        std::vector<std::string> args;
        int exitCode;
        // Called after the fields common to all commands were checked. Checks read a key with at()
        // first, which throws when it is missing and so fails the test; operator[] on a const json
        // has no defined result for a missing key and is used only for keys already proven.
        std::function<void(const json&)> check;
    };
    const JsonRow rows[] = {
        {{"--json", "list", "--virtual"},
         0,
         [](const json& j) {
             // An ASSERT in a lambda leaves just the lambda, which is enough here: it keeps the
             // next line from indexing an empty array.
             ASSERT_EQ(j.at("receivers").size(), 1u);
             const json& r = j["receivers"][0];
             EXPECT_EQ(r.at("path"), "virtual:0");
             EXPECT_EQ(r.at("mode"), "update-mode");
             EXPECT_EQ(r.at("version").at("text"), "V1.05");
             EXPECT_EQ(r["version"].at("word"), 105);
             EXPECT_EQ(j.at("virtual"), true);
         }},
        {{"version", "--json", "--virtual", "--virtual-version", "0xFFFFFFFF"},
         0,
         [](const json& j) {
             EXPECT_EQ(j.at("device"), "virtual:0");
             EXPECT_EQ(j.at("version").at("text"), "?");
             EXPECT_EQ(j["version"].at("known"), false);
             // The word has to appear as the unsigned number 4294967295. A document holding -1
             // would not compare equal.
             EXPECT_EQ(j["version"].at("word"), 0xFFFFFFFFu);
         }},
        {{"--json", "info", "good.dat"},
         0,
         [](const json& j) {
             // Guards the indexes 0 and 1 used below.
             ASSERT_EQ(j.at("sections").size(), 2u);
             EXPECT_EQ(j["sections"][0].at("kind"), "main");
             EXPECT_EQ(j["sections"][0].at("address"), 0x4000);
             EXPECT_EQ(j["sections"][1].at("kind"), "boot");
             EXPECT_EQ(j["sections"][1].at("length"), 700);
             EXPECT_EQ(j.at("total_length"), 2748);
             EXPECT_EQ(j.at("image_version").at("text"), "V1.07");
             EXPECT_EQ(j.at("would_send"), true);
             // The key has to be present and null when there is no error, so that a script can
             // read it without testing for it first.
             EXPECT_TRUE(j.at("error").is_null());
         }},
        {{"--json", "info", "empty.dat"},
         2,
         [](const json& j) {
             EXPECT_EQ(j.at("would_send"), false);
             // get<std::string>() throws if the value is null, so a missing reason fails the test
             // as well.
             EXPECT_NE(j.at("error").get<std::string>().find("it is empty"), std::string::npos);
         }},
        {{"--json", "flash", "--virtual", "--yes", "--verify", "one.dat"},
         0,
         [](const json& j) {
             EXPECT_EQ(j.at("result"), "updated");
             EXPECT_EQ(j.at("exit_code"), 0);
             EXPECT_EQ(j.at("verified"), true);
             EXPECT_EQ(j.at("version_before").at("text"), "V1.05");
             EXPECT_EQ(j.at("version_after").at("text"), "V1.23  Beta2");
             EXPECT_EQ(j.at("total_length"), 1000);
         }},
        {{"--json", "flash", "--virtual", "--yes", "--verify", "unknown.dat"},
         5,
         [](const json& j) {
             EXPECT_EQ(j.at("result"), "written-not-verified");
             // The same status 5 as in text form: "verified" is false, yet the result is kept
             // apart from "failed" so that a script does not repeat the update.
             EXPECT_EQ(j.at("verified"), false);
         }},
        {{"--json", "flash", "--virtual", "--yes", "--virtual-fault", "fail18@5", "good.dat"},
         1,
         [](const json& j) {
             EXPECT_EQ(j.at("result"), "failed");
             // Tells a script that the failure came after data had gone out, unlike a refusal.
             EXPECT_EQ(j.at("data_sent"), true);
             EXPECT_NE(j.at("error").get<std::string>().find("refused"), std::string::npos);
         }},
        {{"--json", "flash", "--virtual", "--yes", "--device", "/dev/hidraw9", "good.dat"},
         2,
         [](const json& j) {
             EXPECT_EQ(j.at("result"), "refused");
             EXPECT_NE(j.at("error").get<std::string>().find("virtual:0"), std::string::npos);
         }},
    };
    for (const JsonRow& row : rows) {
        std::string line;
        for (const std::string& a : row.args)
            line += a + " ";
        SCOPED_TRACE("update-cli " + line);
        const ProcessResult r = Cli(row.args);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, row.exitCode) << r.Both();
        // Parses stdout alone, so messages on stderr do no harm, but any extra text before or
        // after the document makes parsing fail. The false turns off exceptions: bad input gives a
        // discarded value, which the next line must catch before at() is used on it.
        const json j = json::parse(r.out, nullptr, false); // the whole of standard output
        ASSERT_FALSE(j.is_discarded()) << r.out;
        // The status is given twice, in the document and by the process, and the two must agree.
        EXPECT_EQ(j.at("exit_code"), row.exitCode);
        // --json may stand before or after the command. In {"--json", "list"} the command is at
        // index 1, in {"version", "--json"} at index 0.
        EXPECT_EQ(j.at("command"), row.args[row.args[0] == "--json" ? 1 : 0]);
        row.check(j);
    }
}

TEST_F(CliTableTest, AnswersToTheQuestion) {
    // A "n" and an unanswered question both end with 1 and send nothing, but with different
    // messages, so a script without input learns about --yes.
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
    // Printed once a receiver is found and asked for its version. Their absence shows that the
    // image was judged first.
    const std::vector<std::string> untouched = {"Receiver connected", "Receiver firmware"};
    // The order of the checks shows in two rows. /dev/zero has to be refused as no regular file
    // and not as empty, although a device reports size 0. The last row has no --virtual and must
    // still complain about the image and not about a missing receiver.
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
        {{"flash", "--virtual", "--yes", "toolong.dat"},
         2,
         {"runs past the end of the file"},
         "",
         untouched},
        // A small second section after a first that is no whole number of
        // chunks: refused before a byte is sent, and info says the same.
        {{"flash", "--virtual", "--yes", "smallat.dat"},
         2,
         {"not a multiple of 32", "nothing was sent to the receiver"},
         "",
         untouched},
        {{"info", "smallat.dat"},
         2,
         {"not a multiple of 32", "Section 1 (main)"},
         "",
         {"would be sent whole", "123%"}},
        // A file far larger than any image is refused at once, unread.
        {{"info", "huge.dat"}, 2, {"larger than 16 MiB"}},
        {{"flash", "--virtual", "--yes", "short.dat"},
         2,
         {"shorter than one 28-byte"},
         "",
         untouched},
        {{"flash", "--virtual", "--yes", "missing.dat"},
         2,
         {"missing.dat: No such file or directory; nothing was sent"},
         "",
         untouched},
        {{"flash", "--virtual", "--yes", "private.dat"},
         2,
         {"private.dat: Permission denied"},
         "",
         untouched,
         true},
        {{"flash", "--virtual", "--yes", "/dev/zero"},
         2,
         {"/dev/zero: it is not a regular file"},
         "",
         {"empty", "Receiver connected"}},
        // Without --virtual the image is judged before any device is looked for.
        {{"flash", "--yes", "empty.dat"}, 2, {"it is empty"}, "", {"no receiver"}},
    });
}

TEST_F(CliTableTest, MistakesNameWhatIsWrong) {
    // Each message has to quote the wrong word or name the option concerned, and some offer the
    // remedy: a lone "good.dat" is answered with the full flash command. A name with a leading
    // dash counts as an option here; "--" is what makes it a file.
    RunTable({
        {{"--bogus"}, 2, {"update-cli: unknown option '--bogus'\nTry 'update-cli --help'\n"}},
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
        {{"flash", "--virtual", "--wait"}, 2, {"--wait needs a value"}},
        {{"good.dat"}, 2, {"update-cli flash good.dat"}},
        {{"--device"}, 2, {"--device needs a value"}},
        {{"version", "--virtual", "--device", ""}, 2, {"--device needs the receiver's path"}},
        {{"list", "--virtual", "--device", "virtual:0"},
         2,
         {"--device applies to version and flash"}},
        {{"--quiet=yes", "list"}, 2, {"--quiet takes no value"}},
        {{"flash"}, 2, {"flash needs an image file"}},
        {{"flash", "--virtual", "good.dat", "one.dat"}, 2, {"unexpected argument 'one.dat'"}},
        {{"flash", "--virtual", "-x.dat"}, 2, {"unknown option '-x.dat'"}},
        {{"frobnicate"}, 2, {"unknown command 'frobnicate'"}},
        {{}, 2, {"no command given"}},
        {{"--yes=1", "list"}, 2, {"--yes takes no value"}},
    });
}

TEST_F(CliTableTest, OtherCommands) {
    // A version may be given as 1.07, in hexadecimal or in decimal. 0x00010064 and 65636 are the
    // same word, 65536 + 100, so both have to read as V1.00 Beta1. info involves no receiver, so
    // its errors must not say that nothing was sent.
    RunTable({
        {{"--help"},
         0,
         {"Commands:", "flash IMAGE", "Exit status:", "130", "--virtual-fault", "--json",
          "--device PATH", "-q, --quiet", "5    written, not verified"}},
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
        // Bytes that are no image: no section made of them, and nothing about a receiver.
        {{"info", "noise.dat"},
         2,
         {"runs past the end of the file"},
         "",
         {"Section", "nothing was sent"}},
        {{"info", "empty.dat"}, 2, {"it is empty"}, "", {"nothing was sent"}},
        {{"info", "--virtual", "good.dat"}, 2, {"--virtual does not apply to info"}},
    });
}

TEST_F(CliTableTest, FileNamesReachTheOpenAsBytes) {
    // The space also ends the \xE9 escape, which would otherwise take in any hexadecimal digits
    // that follow. A lone 0xE9 before a space is not valid UTF-8, so a program that decoded and
    // re-encoded the name would no longer find the file.
    const std::string odd = "caf\xE9 x\n-y.dat"; // Latin-1, a space, a newline
    std::filesystem::copy_file(dir / "good.dat", dir / odd);
    std::filesystem::copy_file(dir / "good.dat", dir / "-lead.dat");
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::copy_file(dir / "good.dat", dir / "sub" / "in sub.dat");
    // Output shows the full path, so the expected text needs the fixture's directory in front.
    const std::string base = dir.string();
    // The file is opened by its raw bytes but printed with escapes: the doubled backslashes below
    // stand for a visible \xE9 and \n, which keeps a message on one line. "./sub/./in sub.dat" is
    // shown without its dot parts.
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
    // With default options, unlike the terminal tests below, so the output is captured as plain
    // text.
    const ProcessResult r = Cli({"flash", "--virtual", "--yes", "good.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.Both();
    // One line per tenth, the last at 100%.
    std::size_t lines = 0;
    // Starts again one character after each hit. 86 chunks are sent, so a count of 10 also shows
    // that there is no line per chunk.
    for (std::size_t at = r.out.find("Progress: "); at != std::string::npos;
         at = r.out.find("Progress: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 10u) << r.out;
    EXPECT_HAS(r.out, "Progress: 100%");
    // No carriage return and no escape sequence may reach a log file.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find("\033["), std::string::npos);
}

// Each drawing of the bar on a terminal: what follows "\r\033[K" up to the
// next redraw or the end of its line.
std::vector<std::string> BarDrawings(const std::string& out) {
    std::vector<std::string> drawings;
    // For "\r\033[K10%\r\033[K20%\n" the first hit is at 0, the text runs from 4 to 7 and gives
    // "10%"; the second hit is at 7, its text runs from 11 to 14 and gives "20%".
    for (std::size_t at = out.find("\r\033[K"); at != std::string::npos;
         at = out.find("\r\033[K", at + 1)) {
        // The sequence is four characters: carriage return, escape, "[" and "K".
        const std::size_t from = at + 4;
        const std::size_t end = out.find_first_of("\r\n", from);
        // Without a further line end, the length npos makes substr take the rest of the output.
        drawings.push_back(out.substr(from, end == std::string::npos ? end : end - from));
    }
    return drawings;
}

// On a terminal: one line redrawn in place, at most ten times a second, that
// names the phase and ends before the next message.
TEST_F(CliTableTest, ProgressIsOneRedrawnLineOnATerminal) {
    Image("big.dat", sim::ImageBuilder::TwoSections(64 * 1024, 8 * 1024, sim::VersionWord(107)));
    ProcessOptions o;
    o.outputIsTerminal = true;
    o.columns = 100;
    // Measured around the whole run, start-up included, so the allowed number of redraws is
    // slightly generous and does not fail on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "300", "big.dat"}, o);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.Both();
    // The plain lines and the bar exclude each other.
    EXPECT_EQ(r.out.find("Progress: "), std::string::npos);
    const auto redraws = static_cast<double>(std::count(r.out.begin(), r.out.end(), '\r'));
    // A bar drawn just once would satisfy the upper limit as well, so at least two drawings are
    // required.
    EXPECT_GE(redraws, 2);
    // A run of 2 s may redraw at most 2 x 10 + 4 = 24 times.
    EXPECT_LE(redraws, seconds * 10 + 4) << seconds << " s"; // + the phases' own drawings
    // The last phase counts both sections: 64 + 8 = 72 KiB.
    EXPECT_HAS(r.out, "100%  writing the boot section  72.0 KiB / 72.0 KiB");
    EXPECT_HAS(r.out, "%  writing  ");
    EXPECT_HAS(r.out, "%  erasing  ");
    // The leading newline shows that the bar's line was ended before the message.
    EXPECT_HAS(r.out, "\nFirmware upgraded successful!");
    // Strictly less than the width, so at least one column stays free.
    for (const std::string& d : BarDrawings(r.out))
        EXPECT_LT(d.size(), 100u) << d;
}

// A narrow terminal, and one made narrower halfway: no drawing is wider than
// the terminal is at that moment, so none wraps.
TEST_F(CliTableTest, ProgressFitsTheTerminalWidth) {
    Image("big.dat", sim::ImageBuilder::TwoSections(64 * 1024, 8 * 1024, sim::VersionWord(107)));
    ProcessOptions narrow;
    narrow.outputIsTerminal = true;
    narrow.columns = 40;
    const ProcessResult r =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "100", "big.dat"}, narrow);
    ASSERT_EQ(r.exitCode, 0) << r.Both();
    const std::vector<std::string> drawings = BarDrawings(r.out);
    // Without a drawing the loop below would pass without checking anything.
    ASSERT_FALSE(drawings.empty()) << r.out;
    for (const std::string& d : drawings)
        EXPECT_LT(d.size(), 40u) << d;
    // With the amounts, this text would take 51 characters: 30 for the percentage and phase, 21
    // for "  72.0 KiB / 72.0 KiB" with its spaces. At 40 columns the percentage and phase have to
    // survive the shortening.
    EXPECT_HAS(r.out, "100%  writing the boot section");

    ProcessOptions resized;
    resized.outputIsTerminal = true;
    resized.columns = 120;
    // The two spaces after "writing" match the first section's phase but not "writing the boot
    // section", so the resize comes while much of the update is still ahead.
    resized.resizeWhen = "%  writing  ";
    resized.resizeTo = 30;
    const ProcessResult s =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "300", "big.dat"}, resized);
    ASSERT_EQ(s.exitCode, 0) << s.Both();
    const std::vector<std::string> before = BarDrawings(s.out);
    // The first and last drawing have to be different ones for the comparison to mean something.
    ASSERT_GE(before.size(), 2u) << s.out;
    // A wide first drawing proves that the later one is short because of the resize. Only the two
    // ends are checked, as the output does not tell between which drawings the width changed.
    EXPECT_GE(before.front().size(), 40u) << before.front();
    EXPECT_LT(before.back().size(), 30u) << before.back();
}

// Ctrl-C during the bar: the message starts on a line of its own.
TEST_F(CliTableTest, TheBarsLineEndsBeforeAMessage) {
    Image("big.dat", sim::ImageBuilder::TwoSections(64 * 1024, 8 * 1024, sim::VersionWord(107)));
    ProcessOptions o;
    o.outputIsTerminal = true;
    o.columns = 80;
    // Captured by reference and read after the run, so it has to outlive the callback.
    bool sent = false;
    o.watch = [&sent](pid_t child, const std::string& out, const std::string&) {
        // The callback can see the same text many times. Without the flag a second SIGINT would
        // follow, and that asks the program to end at once instead of stopping in order.
        if (!sent && out.find("%  writing") != std::string::npos) {
            ::kill(child, SIGINT);
            sent = true;
        }
    };
    const ProcessResult r =
        Cli({"flash", "--virtual", "--yes", "--virtual-latency", "300", "big.dat"}, o);
    ASSERT_TRUE(sent) << r.out;
    // 130 is 128 + 2, the number of SIGINT.
    EXPECT_EQ(r.exitCode, 130) << r.Both();
    // back() on an empty string is undefined, so this has to stop the test first.
    ASSERT_FALSE(r.out.empty());
    // The message goes to stderr, which usually shares the terminal with stdout. The bar's line
    // has to be ended on stdout or the message would be appended to it.
    EXPECT_EQ(r.out.back(), '\n') << r.out;
    EXPECT_HAS(r.err, "update-cli: update interrupted");
}

} // namespace

// Installed as velmor-update-cli, the program calls itself that in every message.
TEST_F(CliTableTest, ItGoesByTheNameItWasRunBy) {
    const std::string link = (dir / "velmor-update-cli").string();
    // A link to the same program, so nothing but the name it is started by differs.
    std::filesystem::create_symlink(VELMOR_UPDATE_CLI, link);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: velmor-update-cli [OPTION]"},
        {{"--help"}, 0, "$ velmor-update-cli flash --yes fw-V1.07.dat"},
        {{"--version"}, 0, "velmor-update-cli " VELMOR_VERSION "\n"},
        {{"--bogus"},
         2,
         "velmor-update-cli: unknown option '--bogus'\nTry 'velmor-update-cli --help'\n"},
        {{"info", "missing.dat"}, 2, "velmor-update-cli: cannot use"},
    };
    for (const Case& c : cases) {
        // The link has to be the first argument, which is why RunProcess is called directly here.
        std::vector<std::string> argv = {link};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessOptions o;
        // Lets the relative name missing.dat refer to the test's own directory.
        o.workDir = dir.string();
        const ProcessResult r = RunProcess(argv, o);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.Both();
        EXPECT_HAS(r.Both(), c.says);
        // No short name left: each "update-cli" as a word is part of the long one.
        auto count = [&r](const std::string& word) {
            // Counts in both streams, since help goes with success and errors with failure.
            const std::string all = r.Both();
            std::size_t n = 0;
            for (std::size_t at = all.find(word); at != std::string::npos;
                 at = all.find(word, at + 1))
                ++n;
            return n;
        };
        // The long name contains the short one, so equal counts mean that no short name stands
        // alone. For --bogus, "update-cli:" and "velmor-update-cli:" both occur once; a message
        // with the bare short name would make it 2 against 1.
        for (const char* end : {":", " ", "\n"})
            EXPECT_EQ(count(std::string("update-cli") + end),
                      count(std::string("velmor-update-cli") + end))
                << r.Both();
    }
}

// A session recorded with --record plays back with --replay, without the
// virtual receiver and without hardware; a replay that differs fails.
TEST_F(CliTableTest, RecordedSessionReplays) {
    // The order of the rows matters: the first one writes session.hidcap and the later ones play
    // it back. Replays do not pass --virtual, and combining the two is refused. With one.dat the
    // writes differ from the recorded ones, which has to end as a failure and not as an update.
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
    // Read after the table, when the recording process has ended and the file is complete. If it
    // could not be opened, header stays empty and the comparison fails.
    std::ifstream capture(dir / "session.hidcap");
    std::string header;
    std::getline(capture, header);
    // Pins the first line of the capture, format name and number, so that a change of format does
    // not go unnoticed.
    EXPECT_EQ(header, "velmor-hid-capture 1");
}
