// update-cli's pieces that need no process: values on the command line and
// the progress bar.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliPaths.h"
#include "cli/CliSystem.h"
#include "cli/CliWindow.h"
#include "cli/ProgressMeter.h"
#include "cli/VersionChange.h"
#include "engine/FirmwareImage.h"
#include "engine/Session.h"
#include "sim/VirtualHidPlatform.h"

namespace {

// Checks the command-line program's building blocks inside the test process, mostly with tables of
// inputs and expected results. The progress meter is given its times as arguments, so its redraw
// limit is tested without sleeping. Stop signals are raised for real, and their pending status
// lasts beyond the test that raises them. The one test with threads wraps the virtual receiver in
// a platform that holds a scan, so that a window is destroyed at exactly the moment when an event
// is still inside it.
TEST(ParseVersionWord, AcceptedFormsAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t word;
    };
    // With a dot, the number before it counts hundreds: 1.07 is 107, and 1.7 reads as 1.70, so
    // 170. Without a dot the word is taken as it stands, decimal or hex. 4294967296 is one more
    // than 32 bits hold. 655.36 would give 65536, which needs more than 16 bits, and is refused
    // although 65636 without a dot is accepted.
    const Case cases[] = {
        {"0x00010064", true, 0x00010064},
        {"65636", true, 65636},
        {"1.07", true, 107},
        {"1.7", true, 170},
        {"0.05", true, 5},
        {"105", true, 105},
        {"0X6B", true, 0x6B},
        {"garbage", false, 0},
        {"1.", false, 0},
        {".5", false, 0},
        {"1.234", false, 0},
        {"-1", false, 0},
        {"0x", false, 0},
        {"0x1g", false, 0},
        {"4294967296", false, 0},
        {"655.36", false, 0},
        {"", false, 0},
        {"1.0 7", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t word = 0xDEAD;
        EXPECT_EQ(ParseVersionWord(c.text, &word), c.ok);
        // After a refusal the test makes no demand on the word.
        if (c.ok) {
            EXPECT_EQ(word, c.word);
        }
    }
}

TEST(ParseVirtualFault, Forms) {
    // One object serves all the calls, so its position is checked only after forms that carry a
    // number.
    VirtualFault f;
    ASSERT_TRUE(ParseVirtualFault("fail18@7", &f));
    EXPECT_EQ(f.kind, VirtualFault::Kind::Fail18);
    EXPECT_EQ(f.at, 7);
    ASSERT_TRUE(ParseVirtualFault("unplug@1", &f));
    EXPECT_EQ(f.kind, VirtualFault::Kind::Unplug);
    ASSERT_TRUE(ParseVirtualFault("erase-error", &f));
    EXPECT_EQ(f.kind, VirtualFault::Kind::EraseError);
    ASSERT_TRUE(ParseVirtualFault("refuse-short@91", &f));
    EXPECT_EQ(f.kind, VirtualFault::Kind::RefuseShort);
    EXPECT_EQ(f.at, 91);
    // Positions count from 1, so 0 and -1 are refused. A known name without its number, an unknown
    // name and a missing name are refused as well.
    for (const char* bad : {"fail18", "fail18@0", "fail18@x", "fail19@3", "@3", "silent@-1",
                            "refuse-error", "refuse@3"})
        EXPECT_FALSE(ParseVirtualFault(bad, &f)) << bad;
}

TEST(ParseCliArgs, OptionsGoAnywhereAndDashDashEndsThem) {
    // After "--" even a word that looks like an option is the image's name, so the virtual
    // receiver stays off.
    const CliParse p = ParseCliArgs({"--yes", "flash", "--", "--virtual"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.args.command, CliCommand::Flash);
    EXPECT_EQ(p.args.image, "--virtual");
    EXPECT_FALSE(p.args.virtualReceiver);

    const CliParse q = ParseCliArgs({"flash", "a.dat", "--virtual", "--stall-timeout=2.5"});
    ASSERT_TRUE(q.ok) << q.error;
    EXPECT_TRUE(q.args.virtualReceiver);
    EXPECT_DOUBLE_EQ(q.args.stallSeconds, 2.5);
    // The value may also be the next argument, as here; it is refused because it is zero, not
    // because of the form.
    EXPECT_FALSE(ParseCliArgs({"flash", "a.dat", "--stall-timeout", "0"}).ok);
}

TEST(ParseCliArgs, Table) {
    struct Case {
        std::vector<std::string> args;
        std::string error; // empty: accepted
        CliCommand command = CliCommand::Help;
        std::string image = "";
    };
    // Short options can be bundled, and an error names just the unknown letter: -yx reports -x.
    // Help wins over the command given with it. "--device=" counts as having no value, and the
    // --json after it is not taken as one.
    const Case cases[] = {
        {{"-yq", "flash", "--device=/dev/hidraw3", "a.dat"}, "", CliCommand::Flash, "a.dat"},
        {{"info", "version"}, "", CliCommand::Info, "version"},
        {{"list", "-qh"}, "", CliCommand::Help},
        {{"list", "--bogus"}, "unknown option '--bogus'"},
        {{"-yx", "list"}, "unknown option '-x'"},
        {{"version", "--device"}, "--device needs a value"},
        {{"version", "--device=", "--json"}, "--device needs a value"},
        {{"list", "--json=1"}, "--json takes no value"},
        {{"list", "extra"},
         "unexpected argument 'extra' after list (a file name starting "
         "with '-' goes after --)"},
        {{"frobnicate"},
         "unknown command 'frobnicate': use list, version, flash IMAGE or info "
         "IMAGE"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const CliParse p = ParseCliArgs(c.args);
        EXPECT_EQ(p.ok, c.error.empty());
        EXPECT_EQ(p.error, c.error);
        if (p.ok) {
            EXPECT_EQ(p.args.command, c.command);
            EXPECT_EQ(p.args.image, c.image);
        }
    }
    // Parsed again because the table compares only the command and the image, not the options.
    const CliParse bundled = ParseCliArgs({"-yq", "flash", "--device=/dev/hidraw3", "a.dat"});
    EXPECT_TRUE(bundled.args.assumeYes && bundled.args.quiet);
    EXPECT_EQ(bundled.args.device, "/dev/hidraw3");
}

TEST(ParseCliArgs, HelpFitsEightyColumns) {
    // Under the name it is installed by: a Windows bundle keeps the short one.
#if defined(_WIN32)
    SetProgramName("update-cli");
#else
    SetProgramName("velmor-update-cli");
#endif
    const std::string help = CliHelpText();
    // The name outlives this call, so it is put back at once for the tests that follow in this
    // process.
    SetProgramName("update-cli");
    std::size_t from = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         from = end + 1, end = help.find('\n', from)) {
        // Counted in characters: the arrow is three bytes of UTF-8.
        std::size_t width = 0;
        // In UTF-8 each byte after the first of a character has the form 10xxxxxx. Skipping those
        // counts the three-byte arrow as 1.
        for (std::size_t i = from; i < end; ++i)
            width += (static_cast<unsigned char>(help[i]) & 0xC0) != 0x80 ? 1 : 0;
        EXPECT_LE(width, 80u) << help.substr(from, end - from);
    }
}

TEST(ProgressMeter, RedrawsAtMostTenTimesASecondButAlwaysTheEndAndANewPhase) {
    using P = ProgressPhase;
    ProgressMeter meter;
    const auto t0 = ProgressMeter::Clock::now();
    int drawn = 0;
    // 1000 positions within one second.
    for (int i = 1; i <= 1000; ++i) {
        if (meter.Update(i, 1000, P::Writing, 80, t0 + std::chrono::milliseconds(i)))
            ++drawn;
    }
    // With one redraw per 100 ms, positions 1, 101 and so on to 901 make ten, and the end at 1000
    // makes eleven. The range leaves room for a slightly different spacing.
    EXPECT_GE(drawn, 9);
    EXPECT_LE(drawn, 11);
    // The end and a change of phase are drawn even right after another redraw.
    ProgressMeter m2;
    EXPECT_TRUE(m2.Update(10, 100, P::Writing, 80, t0));
    // Same phase and only 10 ms later, so nothing is drawn; the next call comes 5 ms after it and
    // is drawn for its new phase alone.
    EXPECT_FALSE(m2.Update(50, 100, P::Writing, 80, t0 + std::chrono::milliseconds(10)));
    const auto erasing = m2.Update(60, 100, P::Erasing, 80, t0 + std::chrono::milliseconds(15));
    ASSERT_TRUE(erasing);
    EXPECT_NE(erasing->find("erasing"), std::string::npos) << *erasing;
    EXPECT_TRUE(m2.Update(100, 100, P::WritingBoot, 80, t0 + std::chrono::milliseconds(20)));
    // A redraw at another width shows the last position again.
    const auto again = m2.Redraw(30);
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("100%"), std::string::npos) << *again;
    // One less than the width of 30, as the last column stays free.
    EXPECT_LE(again->size(), 29u) << *again;
}

TEST(ProgressMeter, LineFitsTheWidthDroppingTheLeastUsefulPartsFirst) {
    using P = ProgressPhase;
    struct Case {
        int columns;
        P phase;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    };
    // As the width shrinks, the speed goes first, then the time left, then the sizes, then the
    // bar. After that the boot phase gets a shorter name, and in the end only the percentage
    // remains. The numbers: 6 of 12 KiB is 50%, so 20 of the bar's 40 cells are filled, and the
    // remaining 6144 bytes at 2048 per second take 3 seconds.
    const Case cases[] = {
        {120,
         P::WritingBoot,
         {"]  50%  writing the boot section  6.0 KiB / 12.0 KiB  0:03 left  2.0 KiB/s",
          "[####################....................]"},
         {}},
        {80, P::Writing, {" 50%  writing  6.0 KiB / 12.0 KiB  0:03 left  2.0 KiB/s", "[#"}, {}},
        {60, P::Erasing, {"erasing  6.0 KiB / 12.0 KiB  0:03 left", "[#"}, {"/s"}},
        {50, P::Writing, {"writing  6.0 KiB / 12.0 KiB", "[#"}, {"left", "/s"}},
        {60, P::WritingBoot, {"writing the boot section", "[#"}, {"KiB"}},
        {40, P::WritingBoot, {" 50%  writing the boot section"}, {"[", "KiB"}},
        {30, P::Writing, {"[#", " 50%  writing"}, {"KiB"}},
        {20, P::WritingBoot, {" 50%  boot section"}, {"["}},
        {8, P::Writing, {" 50%"}, {"writing"}},
        {0, P::Writing, {" 50%"}, {}}, // width unknown to the caller: still a percent
    };
    for (const Case& c : cases) {
        const std::string line =
            ProgressMeter::Format(1024 * 6, 1024 * 12, c.phase, 2048, c.columns);
        SCOPED_TRACE(std::to_string(c.columns) + " columns: '" + line + "'");
        // " 50%" is itself four characters long, so no narrower line can be asked for.
        if (c.columns > 4) {
            EXPECT_LT(line.size(),
                      static_cast<std::size_t>(c.columns)); // the last column stays free
        }
        for (const std::string& s : c.has)
            EXPECT_NE(line.find(s), std::string::npos) << s;
        for (const std::string& s : c.lacks)
            EXPECT_EQ(line.find(s), std::string::npos) << s;
    }
    // At a speed of zero no time can be worked out, so dashes stand in its place.
    EXPECT_NE(ProgressMeter::Format(1, 100, P::Writing, 0, 80).find("--:-- left"),
              std::string::npos);
}

#ifndef _WIN32
// The session watch goes on waiting while a stop is carried out: once taken,
// the stop no longer wakes it (it would turn at full speed), and it stays
// the pending status. SIGTERM: a second SIGINT would end the test at once.
TEST(StopSignals, AnAcknowledgedStopNoLongerWakesTheWait) {
    InstallStopSignals();
    // The status is kept for the whole process, so this test needs to run before anything else has
    // raised a stop signal in it.
    ASSERT_EQ(PendingStopStatus(), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(PendingStopStatus(), 143);
    // A timeout of 0 only asks whether the descriptor is readable now; -1 stands for having no
    // other input to watch.
    EXPECT_TRUE(WaitReadable(-1, StopSignalFd(), 0));
    AcknowledgeStopSignal();
    EXPECT_FALSE(WaitReadable(-1, StopSignalFd(), 0));
    EXPECT_EQ(PendingStopStatus(), 143);
    // A further signal wakes it once more, and is taken the same way.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(WaitReadable(-1, StopSignalFd(), 0));
    AcknowledgeStopSignal();
    EXPECT_FALSE(WaitReadable(-1, StopSignalFd(), 0));
}
#endif

// Holds a device event inside the window's scan until the window starts to
// unregister from device events.
class HeldScanPlatform : public HidPlatform {
public:
    explicit HeldScanPlatform(std::shared_ptr<HidPlatform> inner) : m_inner(std::move(inner)) {}

    // Arms the hold for one scan. Call it just before causing the event, as the next
    // ListUsbDevices on any thread takes it.
    void HoldNextScan() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_armed = true;
    }
    // Returns false if no scan has arrived within 20 seconds. The flag is never cleared, so one
    // object serves one hold.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(20), [this] { return m_held; });
    }

    std::vector<UsbDeviceIds> ListUsbDevices() override {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_armed) {
                // Disarmed at once, so further scans pass straight through.
                m_armed = false;
                m_held = true;
                m_changed.notify_all();
                // Waiting gives up the lock, which lets the unregistering thread get in and
                // release the scan. The 20-second limit keeps a window that never unregisters from
                // hanging the test.
                m_changed.wait_for(hold, std::chrono::seconds(20), [this] { return m_released; });
            }
        }
        return m_inner->ListUsbDevices();
    }
    std::vector<HidInterface> ListHidInterfaces() override { return m_inner->ListHidInterfaces(); }
    std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access,
                                    HidOpenError* error) override {
        return m_inner->Open(path, access, error);
    }
    bool RegisterNotification(HidEventSink* sink) override {
        // The release comes before the call is passed on. If the inner call waits for the event
        // under way, the held scan has to be able to finish, or both threads would wait for each
        // other.
        if (sink == nullptr) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_released = true;
            m_changed.notify_all();
        }
        return m_inner->RegisterNotification(sink);
    }

private:
    std::shared_ptr<HidPlatform> m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // All three are guarded by m_lock and are used in this order: armed by the test, held by the
    // scan, released by unregistering.
    bool m_armed = false, m_held = false, m_released = false;
};

// A device event delivered on another thread (as a replayed capture does)
// while the window goes: the window waits for it before its members go, and
// the event meets a whole window.
TEST(CliWindowEvents, AnEventUnderWayIsWaitedForBeforeTheWindowGoes) {
    auto receiver = std::make_shared<sim::VirtualHidPlatform>();
    // Known to the receiver but not plugged in, so that plugging it in later causes an arrival.
    receiver->AddDevice("virtual:1", BOOT_VID, LATEST_PID, /*plugged=*/false);
    auto platform = std::make_shared<HeldScanPlatform>(receiver);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CliWindow::Options options;
    options.out = out;
    options.inFd = -1;
    auto window = std::make_unique<CliWindow>(platform, options);
    window->InitialScan();
    // Up to 20 seconds. The first scan's work must be over before the hold is armed, or that scan
    // could be held instead of the event's.
    for (int i = 0; i < 2000 && !window->WorkersFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(window->WorkersFinished());

    platform->HoldNextScan();
    // Plug stays inside the held scan until it is released, so it needs a thread of its own; on
    // this one, the reset below would never be reached.
    std::thread events([&] { receiver->Plug("virtual:1"); }); // its arrival scans
    ASSERT_TRUE(platform->WaitUntilHeld());
    window.reset();
    // Joined before the output is read, so all that the event writes is already in the file.
    events.join();

    // The held scan went on in a whole window: it told of the latest firmware.
    std::fflush(out);
    // The window left the file position at the end of its output, so reading has to start over.
    std::rewind(out);
    std::string text;
    char buffer[512];
    // Each call returns at most 511 characters, so a longer line comes in pieces that are joined
    // here.
    while (std::fgets(buffer, sizeof buffer, out) != nullptr)
        text += buffer;
    std::fclose(out);
    EXPECT_NE(text.find("latest"), std::string::npos) << text;
}

} // namespace

TEST(ShownPath, EscapesOnlyWhatCannotBeShown) {
    struct Case {
        const char* bytes;
        const char* shown;
    };
#if defined(_WIN32)
    // On Windows the backslash is the path separator and is shown as it is. Elsewhere it can be
    // part of a name and is doubled, so it cannot be mistaken for the start of an escape such as
    // \n.
    const char* const separators = "Z:\\tmp\\fw.dat";
#else
    const char* const separators = "Z:\\\\tmp\\\\fw.dat";
#endif
    // Well-formed UTF-8 passes unchanged, even a four-byte character. Control characters and stray
    // bytes are escaped: the single byte E9 becomes the four characters \xE9.
    const Case cases[] = {
        {"Z:\\tmp\\fw.dat", separators},
        {"/tmp/\xF0\x9F\x98\x80 \xE5\x9B\xBA.dat",
         "/tmp/\xF0\x9F\x98\x80 \xE5\x9B\xBA.dat"}, // beyond the BMP
        {"a\nb\tc\x01.dat", "a\\nb\\tc\\x01.dat"},
        {"caf\xE9.dat", "caf\\xE9.dat"}, // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownPath(c.bytes), c.shown) << c.bytes;
}

// The low 16 bits hold the version and are compared first; the 8 bits above them hold the beta
// number and decide between equal versions. Beta 0 is the release and ranks above every beta of
// its version, so going from beta 1 to 0 is an upgrade, while beta 2 to beta 1 is a downgrade. The
// two special receiver values give Unknown instead of being compared as numbers.
TEST(VersionChangeTest, OrdersVersionsThenBetasBeforeTheirRelease) {
    struct Row {
        uint32_t receiver, image;
        VersionChange change;
    } rows[] = {
        {105, 107, VersionChange::Upgrade},
        {107, 105, VersionChange::Downgrade},
        {107, 107, VersionChange::Reinstall},
        {0x00010000u | 107, 107, VersionChange::Upgrade},   // V1.07 Beta1 -> V1.07
        {107, 0x00010000u | 107, VersionChange::Downgrade}, // V1.07 -> V1.07 Beta1
        {0x00020000u | 107, 0x00010000u | 107, VersionChange::Downgrade},
        {0x00010000u | 107, 0x00010000u | 107, VersionChange::Reinstall},
        {0x00FF0000u | 106, 107, VersionChange::Upgrade},   // any beta of V1.06 < V1.07
        {0x01000000u | 107, 107, VersionChange::Reinstall}, // bits above the beta do not count
        {VERSION_UNREADABLE, 107, VersionChange::Unknown},
        {VERSION_UNKNOWN, 107, VersionChange::Unknown},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CompareVersions(r.receiver, r.image), r.change)
            << std::hex << r.receiver << " -> " << r.image;
}
