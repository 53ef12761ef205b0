// The sleep inhibitor against python-dbusmock's logind on a private bus that
// stands in for the system bus; and update-cli holding it for a transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ProcessRunner.h"
#include "inhibit/SleepInhibitor.h"
#include "sim/ImageBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;
using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// The parent gets the child's pid, or -1 when fork fails, a value Stop skips. A program that can't
// be started shows up only as a child that exits with 127, so callers must notice by its silence.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A negative stdoutFd leaves the child on the test's own standard output.
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, 1);
        // execv wants an array of char pointers closed by a null. They borrow the strings in argv,
        // which stay alive until exec replaces the process image.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Waiting after the signal reaps the child, so none outlives its test as a zombie. The call blocks
// until the child has ended. The default pid of -1 is skipped, which lets TearDown run after a
// SetUp that stopped halfway.
void Stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::access(DBUS_DAEMON, X_OK), 0) << "needs dbus-daemon";
        ASSERT_EQ(::access(PYTHON3, X_OK), 0) << "needs python3 with python3-dbusmock";
        // A private bus; its address is the first line the daemon prints.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // --print-address=1 names descriptor 1, which Spawn has turned into the write end of the
        // pipe.
        m_bus = Spawn({DBUS_DAEMON, "--session", "--nofork", "--print-address=1"}, out[1]);
        ::close(out[1]);
        std::string address;
        char c;
        // Reads byte by byte so as to stop exactly at the newline. The parent has closed its own
        // write end by now, so a daemon that dies early gives end of file here instead of a hang,
        // and the empty address fails the check below.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            address += c;
        ::close(out[0]);
        ASSERT_FALSE(address.empty());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        // sd-bus takes the system bus address from the environment, so the variable has to be set
        // before this call.
        ASSERT_GE(sd_bus_open_system(&m_client), 0);
    }

    // gtest runs this even when an assertion ended SetUp early, hence the null check. The client
    // leaves first, while the bus it flushes to is still running.
    void TearDown() override {
        if (m_client)
            sd_bus_flush_close_unref(m_client);
        Stop(m_mock);
        Stop(m_bus);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Runs inside sd_bus_process, on the test's own thread, so the plain bool needs no lock.
    // Returning 0 lets sd-bus go on to other handlers.
    static int OnOwnerChanged(sd_bus_message*, void* ready, sd_bus_error*) {
        *static_cast<bool*>(ready) = true;
        return 0;
    }

    // Starts the mocked logind and waits until it owns its name.
    void StartLogind() {
        bool ready = false;
        sd_bus_slot* slot = nullptr;
        // Only the well-known name counts: the mock's own connection comes first.
        ASSERT_GE(sd_bus_add_match(m_client, &slot,
                                   "type='signal',sender='org.freedesktop.DBus',"
                                   "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                   "arg0='org.freedesktop.login1'",
                                   OnOwnerChanged, &ready),
                  0);
        // The match above is in place before the mock starts, so the signal can't slip by between
        // the two.
        m_mock = Spawn({PYTHON3, "-m", "dbusmock", "--template", "logind"}, -1);
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!ready && Clock::now() < deadline) {
            // A positive result means something was handled and more may be queued, so the loop
            // drains the connection before it sleeps.
            if (sd_bus_process(m_client, nullptr) > 0)
                continue;
            // The timeout is in microseconds: at most one second passes before the deadline is
            // looked at again.
            sd_bus_wait(m_client, 1000000);
        }
        // Dropping the slot removes the match, whose callback holds a pointer to the local ready.
        // It must go before this function returns, also when the wait timed out.
        sd_bus_slot_unref(slot);
        ASSERT_TRUE(ready) << "the mocked logind never came up";
    }

    // Asks logind afresh on each call. A failed call returns an empty list but also records a test
    // failure, so a test that expects no inhibitors can't pass because of it.
    std::vector<Inhibitor> ListInhibitors() {
        std::vector<Inhibitor> list;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(m_client, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", &error, &reply,
                               "") < 0) {
            ADD_FAILURE() << (error.message ? error.message : "ListInhibitors failed");
            sd_bus_error_free(&error);
            return list;
        }
        // The reply is an array of structs: four strings, then two unsigned numbers. Entering the
        // array lets the loop below read one struct at a time.
        sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
        const char *what, *who, *why, *mode;
        uint32_t uid, pid;
        // The read returns 0 at the end of the array. The strings point into the reply, so they
        // are copied into the list before the message is released; uid and pid are read only
        // because the signature demands them.
        while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
            list.emplace_back(what, who, why, mode);
        sd_bus_message_unref(reply);
        return list;
    }

    // logind drops an inhibitor when it sees its descriptor closed, which
    // it learns on its own time.
    bool InhibitorsBecome(std::size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (ListInhibitors().size() == count)
                return true;
            // Serves as a pause of at most 20 ms between two questions.
            sd_bus_wait(m_client, 20000);
        }
        return false;
    }

    pid_t m_bus = -1;
    pid_t m_mock = -1;
    sd_bus* m_client = nullptr;
};

TEST_F(SleepInhibitorTest, HeldFromTakeToRelease) {
    StartLogind();
    {
        SleepInhibitor inhibitor;
        ASSERT_TRUE(inhibitor.Take("update-test", "writing firmware"));
        EXPECT_TRUE(inhibitor.Held());
        // Asked once, without polling: the inhibitor must be in logind's list by the time Take
        // returns.
        const std::vector<Inhibitor> list = ListInhibitors();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0], Inhibitor("sleep:shutdown", "update-test", "writing firmware", "block"));
        inhibitor.Release();
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_TRUE(InhibitorsBecome(0));

        // A released inhibitor can be taken again, and this second hold is left for the destructor
        // to end.
        ASSERT_TRUE(inhibitor.Take("update-test", "again"));
        EXPECT_EQ(ListInhibitors().size(), 1u);
    } // the destructor lets go as well
    EXPECT_TRUE(InhibitorsBecome(0));
}

// A session overtaken by the next ends after the next one began: its
// Release must not let go of the block the newer session still needs.
TEST_F(SleepInhibitorTest, OverlappingHoldsEndWithTheLastRelease) {
    StartLogind();
    SleepInhibitor inhibitor;
    ASSERT_TRUE(inhibitor.Take("update-test", "first session"));
    ASSERT_TRUE(inhibitor.Take("update-test", "second session"));
    // Two holds share one entry at logind, so the list shows 1 here and still 1 after the first
    // Release; only the second brings it to 0.
    EXPECT_EQ(ListInhibitors().size(), 1u);
    inhibitor.Release();
    EXPECT_TRUE(inhibitor.Held());
    EXPECT_EQ(ListInhibitors().size(), 1u);
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_TRUE(InhibitorsBecome(0));
    inhibitor.Release(); // one too many changes nothing
    // A surplus Release that was remembered would cancel this Take, and Held would be false.
    ASSERT_TRUE(inhibitor.Take("update-test", "third session"));
    EXPECT_TRUE(inhibitor.Held());
}

// StartLogind is left out on purpose. The first Take finds a bus on which nobody owns the logind
// name, the second finds no bus at all; both must come back with false.
TEST_F(SleepInhibitorTest, NoLogindMeansGoingOnWithout) {
    SleepInhibitor inhibitor;
    EXPECT_FALSE(inhibitor.Take("update-test", "nobody answers"));
    EXPECT_FALSE(inhibitor.Held());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(inhibitor.Take("update-test", "no bus at all"));
}

TEST_F(SleepInhibitorTest, UpdateCliHoldsItForTheTransferOnly) {
    StartLogind();
    const std::filesystem::path image =
        std::filesystem::temp_directory_path() / ("inhibit-" + std::to_string(::getpid()) + ".dat");
    ASSERT_TRUE(
        sim::ImageBuilder::OneSection(128 * 1024, sim::VersionWord(107)).WriteTo(image.string()));
    std::vector<Inhibitor> during;
    bool asked = false;
    ProcessOptions o;
    // Looks at the program's output while it runs and asks logind once, when 10% is first
    // reported. The flag keeps later calls from replacing the list with one taken after the
    // transfer.
    o.watch = [&](pid_t, const std::string& out, const std::string&) {
        if (!asked && out.find("Progress: 10%") != std::string::npos) {
            asked = true;
            during = ListInhibitors();
        }
    };
    const ProcessResult r = RunProcess({VELMOR_UPDATE_CLI, "flash", "--virtual", "--yes",
                                        "--virtual-latency", "500", image.string()},
                                       o);
    std::filesystem::remove(image);
    EXPECT_EQ(r.exitCode, 0) << r.Both();
    // Tells a progress line that never came from a list that came back empty.
    ASSERT_TRUE(asked);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(std::get<0>(during[0]), "sleep:shutdown");
    EXPECT_EQ(std::get<1>(during[0]), "update-cli");
    EXPECT_EQ(std::get<3>(during[0]), "block");
    // By now the program has exited and its descriptors are closed, so the entry has to go.
    EXPECT_TRUE(InhibitorsBecome(0));
}

} // namespace
