/*
 * Drives RunCommandLine through its modes on a made-up drive tree and checks the exit status, the
 * text on both output streams and the files left on the drives. Run in the fixture builds a
 * context from an input stream, two string streams, a clock that steps by a fixed amount and a
 * drive writer, then keeps the results for the test to read. The writer uses the file calls
 * m_pCalls points to when it is made, so a test that wants faults sets that pointer before Run and
 * puts it back before its own calls object dies. Two smaller tables check WindowUnavailable and
 * PrintableText directly.
 */
#include "CopierTestSupport.h"
#include "FakeDriveCalls.h"
#include "FakeDriveTree.h"
#include "cli/TarnwickCli.h"
#include "core/Crc32.h"
#include "core/PrintableText.h"
#include "core/TarnwickTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <streambuf>

using namespace copier_test;
using tarnwick::RunCommandLine;

namespace {

// Input that runs a step (such as swapping a file) when it is first read, then gives its text.
class InputAfter : public std::streambuf {
public:
    InputAfter(std::function<void()> before, std::string strText)
        : m_before(std::move(before)), m_strText(std::move(strText)) {}

protected:
    // The stream calls this whenever its read area is empty, and it is empty until the first read.
    // That makes the first read, such as the one for an answer, the moment m_before runs.
    int_type underflow() override {
        if (m_bGiven) {
            return traits_type::eof();
        }
        // Set before the step runs, so the text is given once and the next call reports the end of
        // the input.
        m_bGiven = true;
        m_before();
        // The read area points into m_strText itself, so that string must stay unchanged while the
        // stream is in use.
        setg(m_strText.data(), m_strText.data(), m_strText.data() + m_strText.size());
        // Empty text has no first character to return, so it counts as end of input. to_int_type
        // keeps a 0xFF byte from being taken for eof.
        return m_strText.empty() ? traits_type::eof() : traits_type::to_int_type(m_strText[0]);
    }

private:
    std::function<void()> m_before;
    std::string m_strText;
    bool m_bGiven = false;
};

// The checksum in the form the program prints it: eight upper-case hex digits, with leading zeros
// kept.
std::string Crc(const std::vector<uint8_t>& bytes) {
    // Eight digits and the closing null.
    char szCrc[9];
    std::snprintf(szCrc, sizeof szCrc, "%08X", tarnwick::Crc32(bytes.data(), bytes.size()));
    return szCrc;
}

// A result text as a script reads it: on one line.
std::string OneLine(std::string str) {
    // Each pass removes one line break and puts in a space, which can't form a new one, so the
    // loop ends.
    for (size_t n; (n = str.find("\r\n")) != std::string::npos;) {
        str.replace(n, 2, " ");
    }
    return str;
}

// Each test gets a fresh tree holding one valid and one invalid firmware file. A nullopt from Run
// means that the command line asks for the window and no exit status exists yet.
class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        m_strValid = (m_tree.Root() / "fw.dat").string();
        WriteFile(m_strValid, m_image);
        std::vector<uint8_t> bad = m_image;
        // The format wants '0' or ',' at offset 10. An 'X' there gives code -3, while the rest of
        // the file stays as in the valid image.
        bad[10] = 'X';
        m_strInvalid = (m_tree.Root() / "bad.dat").string();
        WriteFile(m_strInvalid, bad);
    }
    // Takes the answers to questions as plain text; the default empty text is an input that ends
    // at once. The work is done by the overload below, which takes a stream.
    std::optional<int> Run(const std::vector<std::string>& args, const std::string& strInput = "",
                           int64_t nClockStep = 3) {
        m_out.str("");
        m_err.str("");
        std::istringstream in(strInput);
        return Run(args, in, nClockStep);
    }
    std::optional<int> Run(const std::vector<std::string>& args, std::istream& in,
                           int64_t nClockStep = 3) {
        m_out.str("");
        m_err.str("");
        tarnwick::CommandLineContext context{in, m_out, m_err,
                                             tarnwick::SystemDriveAccess(m_tree.Paths())};
        // The count lives in the closure and grows at each reading: with a step of 3 the readings
        // are 3, 6, 9. Two readings in a row are thus nClockStep seconds apart, without real
        // waiting, and the default of 3 is just enough for a copy to count as successful.
        context.clock = [nNow = int64_t{0}, nClockStep]() mutable { return nNow += nClockStep; };
        // m_pCalls is followed only when the program asks for a writer, so the pointer must be set
        // before Run and its target must outlive the run.
        context.drives.writer = [this, paths = m_tree.Paths()](bool bVerify) {
            return tarnwick::SystemDriveWriter(paths, bVerify, *m_pCalls);
        };
        const std::optional<int> nExit = RunCommandLine(args, context);
        // The context ends with this call, so the chosen file is copied out for the test to read.
        m_strWindowFile = context.strWindowFile;
        return nExit;
    }

    // Must stay above m_calls, which is built from it: members are initialised in the order of
    // their declaration.
    FakeDriveTree m_tree;
    FakeDriveCalls m_calls{m_tree};
    // The file calls the next Run will use. A test that points it at a local object has to put it
    // back, or a later Run would use an object that is gone.
    tarnwick::PosixFileCalls* m_pCalls = &m_calls;
    std::string m_strWindowFile;
    // The version in the results follows from these numbers: major 1 and minor 5 are shown as
    // V1.05, with the minor padded to two digits.
    std::vector<uint8_t> m_image = MakeImage({.nLength = 30000, .nMajor = 1, .nMinor = 5});
    std::string m_strValid;
    std::string m_strInvalid;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

} // namespace

// Every argument is either ours, the window toolkit's, or one FILE for the window; anything
// else is a usage error before any window or drive is touched.
TEST_F(CommandLine, ArgumentTable) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> nExit; // nullopt: the window opens
        std::string strWindowFile;
        std::string strError; // part of what stderr says
    };
    const std::string strFile = m_strValid;
    // An option of the toolkit may take the next argument as its value: in "-platform offscreen my
    // fw.dat" the word offscreen is used up, so the last argument is the single FILE. After "--"
    // even a name that starts with dashes is a FILE. An empty value, as in "--copy=", counts as
    // missing and doesn't swallow the argument behind it.
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"-platform", "offscreen"}, std::nullopt, "", ""},
        {{"--platform", "offscreen", "-reverse", "-style=fusion"}, std::nullopt, "", ""},
        {{"fw.dat"}, std::nullopt, "fw.dat", ""},
        {{"-platform", "offscreen", "my fw.dat"}, std::nullopt, "my fw.dat", ""},
        {{"--chek", strFile}, 2, "", "unknown option '--chek'"},
        {{"--bogus"}, 2, "", "Tarnwick: unknown option '--bogus'\nTry 'Tarnwick --help'\n"},
        {{"-x"}, 2, "", "unknown option '-x'"},
        {{"--check=" + strFile}, 0, "", ""},
        {{"--", "--odd name.dat"}, std::nullopt, "--odd name.dat", ""},
        {{"--verify=yes"}, 2, "", "--verify takes no value"},
        {{"--bad\nline"}, 2, "", "unknown option '--bad\\nline'"},
        {{"a.dat", "b.dat"}, 2, "", "only one FILE: 'b.dat'"},
        {{"--check", strFile, "extra"}, 2, "", "unexpected argument 'extra'"},
        {{"extra", "--list"}, 2, "", "unexpected argument 'extra'"},
        {{"--check"}, 2, "", "Tarnwick: --check needs a value\nTry 'Tarnwick --help'\n"},
        {{"--copy"}, 2, "", "--copy needs a value"},
        {{"--copy=", "--verify"}, 2, "", "--copy needs a value"},
        {{"--yes"}, 2, "", "--yes goes with --copy"},
        {{"--verify", "fw.dat"}, 2, "", "--verify goes with --copy"},
        {{"--list", "--yes"}, 2, "", "--yes goes with --copy"},
        {{"--check", "a", "--list"}, 2, "", "only one of"},
        {{"--check", strFile, "--copy", strFile}, 2, "", "only one of"},
        {{"--version"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        std::string strArgs;
        for (const std::string& arg : c.args) {
            // Brackets show where each argument ends, so "my fw.dat" can't be mistaken for two
            // arguments in a failure message.
            strArgs += "[" + arg + "]";
        }
        SCOPED_TRACE(strArgs);
        EXPECT_EQ(Run(c.args), c.nExit);
        EXPECT_EQ(m_strWindowFile, c.strWindowFile);
        if (c.strError.empty()) {
            // With no error expected, stderr must be quite empty, so a stray warning fails the row
            // too.
            EXPECT_EQ(m_err.str(), "");
        } else {
            EXPECT_NE(m_err.str().find(c.strError), std::string::npos) << m_err.str();
            EXPECT_NE(m_err.str().find("Try 'Tarnwick --help'"), std::string::npos);
            // A usage error leaves stdout empty, so a script that reads it gets no half result.
            EXPECT_EQ(m_out.str(), "");
        }
    }
}

// The function returns a reason when no window can open and nullopt when one can. It gets the
// arguments and a lookup for the environment, so the machine the test runs on has no influence.
TEST(WindowUnavailable, NeedsADisplayForTheDesktopPlatforms) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        bool bAvailable;
    };
    // An empty DISPLAY counts as unset. A platform that is named must find its own display: xcb
    // isn't helped by WAYLAND_DISPLAY, while the list "wayland;xcb" is satisfied by DISPLAY
    // through its second entry. offscreen and minimal need no display, and a platform in the
    // arguments wins over the one in the environment.
    const Case cases[] = {
        {{}, {}, false},
        {{{"DISPLAY", ""}}, {}, false},
        {{{"DISPLAY", ":0"}}, {}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":1"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
        {{}, {"-platform", "offscreen"}, true},
        {{}, {"--platform", "minimal"}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.size() + c.args.size());
        // Behaves like getenv, with a null pointer for an unset name. The pointer it returns stays
        // valid because the strings belong to the table.
        const auto why = tarnwick::WindowUnavailable(c.args, [&c](const char* pszName) {
            const auto it = c.env.find(pszName);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(!why.has_value(), c.bAvailable);
        if (why) {
            // The reason has to lead the user to the modes that work without a window.
            EXPECT_NE(why->find("--check FILE"), std::string::npos) << *why;
            EXPECT_NE(why->find("--copy FILE"), std::string::npos) << *why;
        }
    }
}

// stdout carries fixed "key: value" lines for scripts, while stderr carries the message for
// people, with the file's name in it. A good file writes nothing to stderr.
TEST_F(CommandLine, CheckNamesTheFileAndTheReason) {
    EXPECT_EQ(Run({"--check", m_strValid}), 0);
    EXPECT_EQ(m_out.str(), "code: 0\nversion: V1.05\ncrc32: " + Crc(m_image) + "\n");
    EXPECT_EQ(m_err.str(), "");

    EXPECT_EQ(Run({"--check", m_strInvalid}), tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_out.str(), "code: -3\nreason: marker A (offset 10) is neither '0' nor ','\n");
    EXPECT_EQ(m_err.str(), m_strInvalid +
                               ": Firmware is invalid, please check the file! [Error code]-3 "
                               "(marker A (offset 10) is neither '0' nor ',')\n");

    // A file that can't be opened shares the exit status of an invalid one; the code line, -1
    // against -3, tells them apart. The system's reason appears on stderr only.
    const std::string strMissing = (m_tree.Root() / "missing.dat").string();
    EXPECT_EQ(Run({"--check", strMissing}), tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_out.str(), "code: -1\nreason: the file cannot be opened\n");
    EXPECT_EQ(m_err.str(),
              "Can't open the file: " + strMissing + " (" + std::strerror(ENOENT) + ")\n");
}

// Output that cannot be written (a full device, a closed pipe) is a failure with its reason,
// whatever the mode would have answered.
TEST_F(CommandLine, OutputThatCannotBeWrittenFails) {
    // A device that takes the first nRoom bytes, then reports itself full.
    class FullDevice : public std::streambuf {
    public:
        explicit FullDevice(size_t nRoom) : m_nRoom(nRoom) {}

    protected:
        // The buffer sets up no write area, so each character written comes through here and the
        // limit holds to the byte.
        int_type overflow(int_type c) override {
            if (m_nRoom == 0) {
                // A failed write to a real device leaves its reason in errno, so the fake one does
                // the same.
                errno = ENOSPC;
                return traits_type::eof();
            }
            --m_nRoom;
            // Success must be some value other than eof, even if the character itself equals eof.
            return traits_type::not_eof(c);
        }

    private:
        size_t m_nRoom;
    };
    // On an empty tree --list and --copy answer EXIT_NO_DRIVE, so one drive is put in to give them
    // results to write.
    const std::string strPad = AddUsbGamepad(m_tree, 16, "V1_05", "pad");
    const std::vector<std::vector<std::string>> modes = {{"--check", m_strValid},
                                                         {"--help"},
                                                         {"--version"},
                                                         {"--list"},
                                                         {"--copy", m_strValid, "--yes"}};
    for (const auto& args : modes) {
        // No room fails at the first byte, and ten bytes fail in the middle of a text: for
        // --check, "code: 0" and its newline take eight, so the output breaks off two letters into
        // the version line.
        for (const size_t nRoom : {size_t{0}, size_t{10}}) {
            SCOPED_TRACE(args[0] + " with room for " + std::to_string(nRoom));
            FullDevice device(nRoom);
            std::ostream out(&device);
            std::istringstream in;
            std::ostringstream err;
            // Built by hand because Run always writes to m_out. The clock is left alone, since the
            // failed output outranks whatever result the copy has.
            tarnwick::CommandLineContext context{in, out, err,
                                                 tarnwick::SystemDriveAccess(m_tree.Paths())};
            context.drives.writer = [this](bool bVerify) {
                return tarnwick::SystemDriveWriter(m_tree.Paths(), bVerify, m_calls);
            };
            EXPECT_EQ(RunCommandLine(args, context), tarnwick::EXIT_OUTPUT_FAILED);
            EXPECT_NE(err.str().find("Tarnwick: cannot write the output"), std::string::npos)
                << err.str();
        }
    }
    // Output that fits is no failure.
    EXPECT_EQ(Run({"--check", m_strValid}), 0);
}

TEST_F(CommandLine, HelpAndVersion) {
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string strHelp = m_out.str();
    for (const char* pszPart :
         {"Usage: Tarnwick", "--check FILE", "--copy FILE", "--yes", "--list", "--version",
          "--verify", "Exit status:", "write-protected", "without a window", "Tarnwick [FILE]",
          "-5  the info block does not start with the file's tag",
          "\n  -2  the length is outside 19984..131071, or the file ends inside its info\n"
          "      block\n",
          "\n   5  the output could not be written", "\n 130  stopped by SIGINT"}) {
        EXPECT_NE(strHelp.find(pszPart), std::string::npos) << pszPart;
    }
    // Within an 80-column terminal, here and on Windows.
    for (const std::string& strText :
         {strHelp, std::string(tarnwick::WindowlessCommandLineHelp())}) {
        std::istringstream lines(strText);
        for (std::string strLine; std::getline(lines, strLine);) {
            // A limit of 79 keeps the last column of an 80-column terminal free, where a full line
            // could wrap or leave an empty line behind.
            EXPECT_LE(strLine.size(), 79u) << strLine;
        }
    }
    EXPECT_EQ(Run({"-h"}), 0);
    EXPECT_EQ(m_out.str(), strHelp);
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_TRUE(m_out.str().starts_with("Tarnwick ")) << m_out.str();
    EXPECT_EQ(m_out.str().back(), '\n');
}

// Finding no drive has its own exit status and prints nothing on stdout. With drives present there
// is one line per drive, with tabs between the fields.
TEST_F(CommandLine, ListAndCopyToEveryDrive) {
    EXPECT_EQ(Run({"--list"}), tarnwick::EXIT_NO_DRIVE);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), tarnwick::EXIT_NO_DRIVE);

    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V2_10", "b-pad");
    EXPECT_EQ(Run({"--list"}), 0);
    // The fields are mount point, label and the version read from the label, where the underscore
    // becomes a dot: V2_10 gives V2.10.
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\tV1.05\n" + strB + "\tV2_10\tV2.10\n");

    const std::string strCrc = Crc(m_image);
    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), 0);
    // The checksum is that of the image, so it is the same on both lines; the label is still the
    // one the drive had when it was found.
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\t" + strCrc + "\tFirmware upgrade successful!\n" + strB +
                               "\tV2_10\t" + strCrc + "\tFirmware upgrade successful!\n");
    EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), m_image);
    EXPECT_EQ(ReadFile(fs::path(strB) / "fw.dat"), m_image);
}

// The result rule on the copy's own outcome: the write decides first, then the 3 seconds; a
// read-back only counts when asked for with --verify. Only a write that fails removes the file.
TEST_F(CommandLine, ResultRuleTable) {
    const std::string strPad = AddUsbGamepad(m_tree, 16, "V1_05", "pad");
    const fs::path target = fs::path(strPad) / "fw.dat";
    // What the copy must leave at the target: no file, or the whole image.
    enum class Stays { Nothing, Image };
    struct Case {
        // The two flags state what the fault does to the write and to the read-back; the expected
        // text is worked out from them below. When the write fails, the read-back flag has no
        // effect.
        const char* pszName;
        std::function<void(FaultyCalls&)> arrange;
        bool bWriteFails;
        bool bReadBackDiffers;
        Stays stays;
    };
    // The limit of 20000 bytes lies inside the 30000-byte image, so part of the file has been
    // written when the error comes. That is the row where the program itself must remove the file;
    // in the row with the vanished drive the file goes with its folder.
    const Case cases[] = {
        {"write fails mid-file", [](FaultyCalls& c) { c.nWriteLimit = 20000; }, true, true,
         Stays::Nothing},
        {"short read-back", [](FaultyCalls& c) { c.bShortReadBack = true; }, false, true,
         Stays::Image},
        {"differing read-back", [](FaultyCalls& c) { c.bCorruptReadBack = true; }, false, true,
         Stays::Image},
        // The gamepad takes the file and resets: its folder is gone.
        {"drive gone after close",
         [&strPad](FaultyCalls& c) { c.onClose = [strPad] { fs::remove_all(strPad); }; }, false,
         true, Stays::Nothing},
        {"clean", [](FaultyCalls&) {}, false, false, Stays::Image},
    };
    for (const Case& c : cases) {
        // Two and three seconds are the two sides of the limit: two is too quick to count as
        // success, three is enough.
        for (const int64_t nSeconds : {2, 3}) {
            for (const bool bVerify : {false, true}) {
                SCOPED_TRACE(std::string(c.pszName) + ", " + std::to_string(nSeconds) + " s" +
                             (bVerify ? ", --verify" : ""));
                // An earlier round may have removed the whole folder, or left an image that would
                // pass for this round's copy.
                fs::create_directories(strPad);
                fs::remove(target);
                // New in each round, so no fault set for one row carries over to the next.
                FaultyCalls calls(m_tree);
                c.arrange(calls);
                m_pCalls = &calls;
                std::vector<std::string> args = {"--copy", m_strValid, "--yes"};
                if (bVerify) {
                    args.push_back("--verify");
                }
                const std::optional<int> nExit = Run(args, "", nSeconds);
                // Must come before the end of the round, when the local calls object is destroyed.
                m_pCalls = &m_calls;

                // The order of these branches is the rule itself. A short read-back gives "check
                // model" after 2 seconds with or without --verify; after 3 seconds it gives
                // success without --verify and a differing read-back with it.
                const char* pszText = tarnwick::kResultSuccess;
                if (c.bWriteFails) {
                    pszText = tarnwick::kResultUnplug;
                } else if (nSeconds < 3) {
                    pszText = tarnwick::kResultCheckModel;
                } else if (bVerify && c.bReadBackDiffers) {
                    pszText = tarnwick::kResultReadBackDiffers;
                }
                EXPECT_EQ(m_out.str(),
                          strPad + "\tV1_05\t" + Crc(m_image) + "\t" + OneLine(pszText) + "\n");
                // Compares pointers, not text, which works because pszText was set from these same
                // constants.
                EXPECT_EQ(nExit, pszText == tarnwick::kResultSuccess ? 0 : 1);
                // The time and the read-back change only the message: even a copy reported as
                // failed for them keeps its whole file on the drive.
                if (c.stays == Stays::Image) {
                    EXPECT_EQ(ReadFile(target), m_image);
                } else {
                    EXPECT_FALSE(fs::exists(target));
                }
            }
        }
    }
}

TEST_F(CommandLine, CopyAsksFirstWithoutYes) {
    const std::string strPad = AddUsbGamepad(m_tree, 16, "V1_05", "pad");
    // Input that ends without an answer counts as a refusal, just like "n" or an unknown word.
    for (const char* pszAnswer : {"", "n\n", "no\n", "x\n"}) {
        SCOPED_TRACE(pszAnswer);
        EXPECT_EQ(Run({"--copy", m_strValid}, pszAnswer), tarnwick::EXIT_NOT_CONFIRMED);
        // Pins the number itself, since scripts see the value and not the name.
        EXPECT_EQ(tarnwick::EXIT_NOT_CONFIRMED, 1);
        // The question goes to stderr, which leaves stdout to the results.
        EXPECT_NE(m_err.str().find("V1.05"), std::string::npos) << m_err.str();
        EXPECT_TRUE(fs::is_empty(strPad));
    }
    EXPECT_EQ(Run({"--copy", m_strValid}, "y\n"), 0);
    EXPECT_EQ(ReadFile(fs::path(strPad) / "fw.dat"), m_image);

    // An invalid file is refused before anyone is asked or anything is written.
    fs::remove(fs::path(strPad) / "fw.dat");
    EXPECT_EQ(Run({"--copy", m_strInvalid}, "y\n"), tarnwick::EXIT_FILE_INVALID);
    EXPECT_EQ(m_err.str(), m_strInvalid +
                               ": Firmware is invalid, please check the file! [Error code]-3 "
                               "(marker A (offset 10) is neither '0' nor ',')\n");
    EXPECT_TRUE(fs::is_empty(strPad));
}

// What the question showed is what lands: the file is read once, before asking.
TEST_F(CommandLine, FileSwappedWhileAskingIsNotWhatLands) {
    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V1_05", "b-pad");
    const std::vector<uint8_t> other = MakeImage({.nLength = 50000, .nMajor = 3, .nMinor = 1}, 8);
    // The swap runs when the answer is read, so the question has already been worked out from the
    // first file.
    InputAfter answer([&] { WriteFile(m_strValid, other); }, "y\n");
    std::istream in(&answer);
    EXPECT_EQ(Run({"--copy", m_strValid}, in), 0);
    EXPECT_NE(m_err.str().find("V1.05, CRC-32 " + Crc(m_image)), std::string::npos) << m_err.str();
    // Had the file been read again after the answer, both drives would hold the 50000-byte image.
    EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), m_image);
    EXPECT_EQ(ReadFile(fs::path(strB) / "fw.dat"), m_image);
    const std::string strCrc = Crc(m_image);
    EXPECT_EQ(m_out.str(), strA + "\tV1_05\t" + strCrc + "\tFirmware upgrade successful!\n" + strB +
                               "\tV1_05\t" + strCrc + "\tFirmware upgrade successful!\n");

    // Swapped between two drives, it still reaches neither.
    fs::remove(fs::path(strA) / "fw.dat");
    // With the copies of the first part still there, the checks at the end would pass even if
    // nothing were written.
    fs::remove(fs::path(strB) / "fw.dat");
    WriteFile(m_strValid, m_image);
    FaultyCalls calls(m_tree);
    bool bSwapped = false;
    calls.onClose = [&] {
        // Close happens more than once in a run; the flag limits the swap to the first, before the
        // second drive has been written.
        if (!bSwapped) {
            bSwapped = true;
            // The replacement is an invalid file, so reading it again for the second drive could
            // neither pass the check nor give the same bytes.
            fs::copy_file(m_strInvalid, m_strValid, fs::copy_options::overwrite_existing);
        }
    };
    m_pCalls = &calls;
    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), 0);
    m_pCalls = &m_calls;
    EXPECT_TRUE(bSwapped);
    EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), m_image);
    EXPECT_EQ(ReadFile(fs::path(strB) / "fw.dat"), m_image);
}

// Another stick put in while the question waits, under the same device number and mount point
// (an fstab line mounts it there): it is not the drive the user confirmed, even with the same
// label, and gets nothing. The other drive still gets its copy.
TEST_F(CommandLine, DriveSwappedWhileAskingGetsNothing) {
    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V1_05", "b-pad");
    const std::vector<uint8_t> old = MakeImage({.nLength = 25000, .nMinor = 4}, 3);
    struct Swap {
        const char* pszLabel;
        const char* pszUuid;
    };
    // The first swap keeps the label and changes only the UUID; the second changes the label and
    // has no UUID. Either difference must be enough to refuse the drive.
    for (const Swap& swap : {Swap{"V1_05", "another-stick"}, Swap{"V1_06", ""}}) {
        SCOPED_TRACE(swap.pszLabel);
        // An older file on the first drive shows that nothing there was touched, neither
        // overwritten nor removed. The second drive starts without one, so a file there must come
        // from this round.
        WriteFile(fs::path(strA) / "fw.dat", old);
        fs::remove(fs::path(strB) / "fw.dat");
        // Device 8:17 is the partition of the first drive, which was added with 16. Only what udev
        // says about it changes; number and mount point stay the same.
        InputAfter answer([&] { m_tree.SetUdevLabel(8, 17, swap.pszLabel, "", swap.pszUuid); },
                          "y\n");
        std::istream in(&answer);
        // One refused drive makes the whole run a failure, although the other one got its copy.
        EXPECT_EQ(Run({"--copy", m_strValid}, in), tarnwick::EXIT_COPY_FAILED);
        EXPECT_EQ(ReadFile(fs::path(strA) / "fw.dat"), old);
        EXPECT_EQ(ReadFile(fs::path(strB) / "fw.dat"), m_image);
        // The line names the drive by the label the user confirmed, even when the stick now there
        // is called V1_06.
        EXPECT_NE(m_out.str().find(strA + "\tV1_05\t" + Crc(m_image) +
                                   "\tFirmware upgrade failed! Please unplug USB and plug in "
                                   "again! V1_05 at " +
                                   strA +
                                   " is not the drive that was found (drive changed): nothing "
                                   "was written\n"),
                  std::string::npos)
            << m_out.str();
        // The next round has to find the first drive under its old label again.
        m_tree.SetUdevLabel(8, 17, "V1_05");
    }
}

// A stop signal at any moment of a copy: what was begun and not finished is removed, a file the
// copy had not touched yet stays, no further drive is begun, and the drives that hold a whole
// copy are named. Real signals, caught as the program catches them.
TEST_F(CommandLine, StopSignalLeavesNothingCut) {
    const std::string strA = AddUsbGamepad(m_tree, 16, "V1_05", "a-pad");
    const std::string strB = AddUsbGamepad(m_tree, 32, "V1_05", "b-pad");
    const fs::path targetA = fs::path(strA) / "fw.dat";
    const fs::path targetB = fs::path(strB) / "fw.dat";
    const std::vector<uint8_t> old = MakeImage({.nLength = 25000, .nMinor = 4}, 3);
    // The state of a drive's file after the stop: the older file untouched, the new image whole,
    // or no file.
    enum Left { Old, New, Gone };
    struct Row {
        const char* pszMoment;
        const char* pszCall; // the call during which the signal comes
        int nOccurrence;     // counted over the whole run; 8 writes per drive
        int nSignal;
        Left leftA, leftB;
        const char* pszStopped; // the end of the stop line
    };
    const char* const kNone = "no drive holds a whole copy.\n";
    // The rows keep a pointer into this string, so it has to live as long as the table.
    const std::string strOnA =
        "a whole copy is on " + strA + "; no other drive holds any part of it.\n";
    // Counts run on across both drives. With 8 writes each, write 12 is the fourth on the second
    // drive. Each drive takes two fsync calls, so number 3 is the second drive's file sync. A stop
    // during the second fsync of a drive comes when its copy is already whole, so that copy stays.
    const Row rows[] = {
        {"before the first drive's open", "open", 1, SIGINT, Old, Old, kNone},
        {"mid-write on the first drive", "write", 3, SIGTERM, Gone, Old, kNone},
        {"during the first drive's file sync", "fsync", 1, SIGHUP, Gone, Old, kNone},
        {"during the first drive's filesystem sync", "syncfs", 1, SIGINT, Gone, Old, kNone},
        {"during the last step on the first drive", "fsync", 2, SIGTERM, New, Old, strOnA.c_str()},
        {"mid-write on the second drive", "write", 12, SIGHUP, New, Gone, strOnA.c_str()},
        {"during the second drive's file sync", "fsync", 3, SIGINT, New, Gone, strOnA.c_str()},
    };
    const std::string strPrompt = "Please wait while the firmware is being copied!!! (";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszMoment);
        // Both drives start with an older file, so untouched, replaced and removed can be told
        // apart.
        WriteFile(targetA, old);
        WriteFile(targetB, old);
        FaultyCalls calls(m_tree);
        std::map<std::string, int> counts;
        calls.onCall = [&](const std::string& strCall) {
            // The count rises only for the call the row names, and the equality lets the signal
            // come once. raise returns after the handler has run, so the stop falls exactly at
            // this call.
            if (strCall == row.pszCall && ++counts[strCall] == row.nOccurrence) {
                ::raise(row.nSignal);
            }
        };
        m_pCalls = &calls;
        const std::optional<int> nExit = Run({"--copy", m_strValid, "--yes"});
        m_pCalls = &m_calls;

        // The shell's convention for a process ended by a signal: SIGINT is 2 and gives 130,
        // SIGTERM is 15 and gives 143.
        EXPECT_EQ(nExit, 128 + row.nSignal);
        for (const auto& [target, left] : {std::pair{targetA, row.leftA}, {targetB, row.leftB}}) {
            SCOPED_TRACE(target.string());
            switch (left) {
            case Old:
                EXPECT_EQ(ReadFile(target), old);
                break;
            case New:
                EXPECT_EQ(ReadFile(target), m_image);
                break;
            case Gone:
                EXPECT_FALSE(fs::exists(target));
                break;
            }
            // Counts the folder's entries too, so a leftover under another name would be noticed.
            EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), {}),
                      left == Gone ? 0 : 1);
        }
        const std::string strErr = m_err.str();
        // The stop line must be the last thing said, with nothing about further drives after it.
        EXPECT_TRUE(strErr.ends_with(std::string("Stopped: ") + row.pszStopped)) << strErr;
        // The second drive is not begun after a stop on the first.
        EXPECT_EQ(strErr.find(strPrompt + strB) != std::string::npos, row.leftB != Old) << strErr;
    }
    // Outside a copy the signals are the system's again.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    // The handlers are in place only during a copy. If they stayed, a later SIGTERM would no
    // longer end the process.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(CommandLine, FailedCopyIsReportedPerDriveWithItsExitStatus) {
    const std::string strBad = AddUsbGamepad(m_tree, 16, "V1_05", "a-bad");
    const std::string strPad = AddUsbGamepad(m_tree, 32, "V1_07", "b-pad");
    const std::string strCrc = Crc(m_image);
    struct Case {
        int nErrno;
        int nExit;
    };
    // A drive this user may not write is told apart from one that failed.
    for (const Case& c :
         {Case{EIO, tarnwick::EXIT_COPY_FAILED}, Case{EACCES, tarnwick::EXIT_NOT_PERMITTED},
          Case{EROFS, tarnwick::EXIT_NOT_PERMITTED}}) {
        SCOPED_TRACE(c.nErrno);
        std::istringstream in;
        tarnwick::CommandLineContext context{in, m_out, m_err,
                                             tarnwick::SystemDriveAccess(m_tree.Paths())};
        m_out.str("");
        m_err.str("");
        context.clock = [nNow = int64_t{0}]() mutable { return nNow += 3; };
        // Wraps the real writer: the first drive gets a made-up failure with the errno of the row,
        // and the second is really written.
        context.drives.writer = [&](bool bVerify) -> tarnwick::DriveWriter {
            const tarnwick::DriveWriter system =
                tarnwick::SystemDriveWriter(m_tree.Paths(), bVerify, m_calls);
            // The real writer is captured by value because it is a local of the outer function,
            // which has returned by the time this one is called.
            return [&, system](const std::vector<uint8_t>& image, const std::string& strSource,
                               const tarnwick::GamepadDrive& drive,
                               const tarnwick::SecondsClock& clock) {
                if (drive.strRoot == strBad) {
                    // Only the EIO row claims that a partial file was left behind, so the note
                    // about it must appear in that row and be absent from the other two.
                    return tarnwick::CopyOutcome{.failure = tarnwick::CopyFailure::Write,
                                                 .bTargetLeft = c.nErrno == EIO,
                                                 .nErrno = c.nErrno};
                }
                return system(image, strSource, drive, clock);
            };
        };
        EXPECT_EQ(RunCommandLine({"--copy", m_strValid, "--yes"}, context), c.nExit);
        const std::string strLeft =
            c.nErrno == EIO ? std::string(" ") + tarnwick::kNoteTargetLeft : "";
        EXPECT_EQ(m_out.str(), strBad + "\tV1_05\t" + strCrc +
                                   "\tFirmware upgrade failed! Please unplug USB and plug in "
                                   "again!" +
                                   strLeft + "\n" + strPad + "\tV1_07\t" + strCrc +
                                   "\tFirmware upgrade successful!\n");
        // The system's reason goes to stderr with the drive's mount point, while the result line
        // on stdout keeps its fixed text.
        EXPECT_NE(m_err.str().find(strBad + ": " + std::strerror(c.nErrno)), std::string::npos)
            << m_err.str();
        EXPECT_EQ(ReadFile(fs::path(strPad) / "fw.dat"), m_image);
    }

    // A real refusal: the drive's folder takes no new file from this user.
    FaultyCalls calls(m_tree);
    // Here the error comes from the file calls, so the real writer has to carry the errno through
    // to the exit status by itself.
    calls.nOpenAtErrno = EACCES;
    m_pCalls = &calls;
    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), tarnwick::EXIT_NOT_PERMITTED);
    m_pCalls = &m_calls;
}

// A label or mount point with control characters stays on its own line and field.
TEST_F(CommandLine, HostileLabelsAndMountPointsAreEscaped) {
    // As udev stores it: \x0a for the newline, \x09 for the tab.
    const std::string strRoot = AddUsbGamepad(m_tree, 16, "V\\x0a_\\x09X", "pad\nnext\\line");
    // The newline in the folder's name is shown as a backslash and n, and its real backslash is
    // doubled, so the two can't be confused.
    const std::string strShownRoot = (m_tree.Root() / "media").string() + "/pad\\nnext\\\\line";
    EXPECT_EQ(Run({"--list"}), 0);
    // The only raw tabs are those between the fields. The version is made from the decoded label,
    // its underscore turned into a dot, and then escaped as well.
    EXPECT_EQ(m_out.str(), strShownRoot + "\tV\\n_\\tX\tV\\n.\\tX\n");

    EXPECT_EQ(Run({"--copy", m_strValid, "--yes"}), 0);
    EXPECT_EQ(m_out.str(),
              strShownRoot + "\tV\\n_\\tX\t" + Crc(m_image) + "\tFirmware upgrade successful!\n");
    // Escaping is for display only: the copy goes to the folder with the raw name.
    EXPECT_EQ(ReadFile(fs::path(strRoot) / "fw.dat"), m_image);
    EXPECT_EQ(m_err.str().find("pad\n"), std::string::npos) << m_err.str();
}

TEST(PrintableText, EscapesWhatCouldSplitOrSteerALine) {
    // Valid UTF-8 passes unchanged, but being valid isn't enough: C2 9B encodes a control
    // character that terminals may obey, so both bytes are escaped. A lone E9 followed by '!' is
    // no complete sequence, so only that byte is escaped. The row with the null gives its length
    // of 5, as the string would otherwise end at the null.
    const std::pair<std::string, std::string> cases[] = {
        {"V1_05", "V1_05"},
        {"/media/u/V1 05", "/media/u/V1 05"},
        {"a\nb\tc", "a\\nb\\tc"},
        {"esc\x1b[2Jx", "esc\\x1B[2Jx"},
        {"del\x7f", "del\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays
        {"bad\xe9!", "bad\\xE9!"},                                // not UTF-8
        {"c1\xc2\x9b", "c1\\xC2\\x9B"},                           // a C1 control
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& [strIn, strExpected] : cases) {
        EXPECT_EQ(tarnwick::PrintableText(strIn), strExpected);
    }
}
