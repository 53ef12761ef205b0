// A receiver that this user may not open: the scan tells the user what to do,
// once per presence. Root opens anything, so the scans run in a child process
// that drops to an unprivileged user; the parent plugs and unplugs.
#include <csignal>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LinuxHidFixture.h"

namespace {

struct ScanReport {
    int32_t failure = 0; // nonzero: the child could not set itself up
    int32_t found = 0;
    int32_t prompts = 0;
    int32_t nestedScans = 0;
    int32_t hintsMentionRule = 0;
};

// Drops to "nobody" when running as root. Otherwise the node's mode 000
// already keeps this user out.
bool DropPrivileges() {
    if (::geteuid() != 0)
        return true;
    const passwd* pw = ::getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
           ::geteuid() == uid;
}

// The child: one scan per command byte, a report back after each.
[[noreturn]] void RunScanner(int commands, int reports) {
    ScanReport r;
    if (!DropPrivileges())
        r.failure = 1;
    auto platform = std::make_shared<LinuxHidPlatform>();
    RecordingOwner owner;
    CHid hid(platform);
    hid.m_hOwnerWnd = &owner;
    // A prompt's modal loop may deliver a device change, which scans again
    // inside the first scan: that must neither block nor show a second hint.
    owner.whilePromptOpen = [&] {
        if (r.nestedScans > 0)
            return;
        ++r.nestedScans;
        hid.DetectDevice();
    };
    char command;
    while (::read(commands, &command, 1) == 1 && command == 's') {
        r.found = hid.DetectDevice() ? 1 : 0;
        r.prompts = static_cast<int32_t>(owner.prompts.size());
        r.hintsMentionRule = 1;
        for (const ShownPrompt& p : owner.prompts) {
            if (p.buttonType != 0 || p.text.find(L"udev rule") == std::wstring::npos ||
                p.text.find(L"unplug") == std::wstring::npos)
                r.hintsMentionRule = 0;
        }
        if (::write(reports, &r, sizeof r) != sizeof r)
            break;
    }
    ::_exit(0);
}

class PermissionTest : public LinuxHidTest {
protected:
    void TearDown() override {
        if (m_child > 0) {
            ::close(m_commands);
            ::close(m_reports);
            // A child stuck in a scan would keep the test from ending.
            int status = 0;
            for (int i = 0; i < 200 && ::waitpid(m_child, &status, WNOHANG) == 0; ++i)
                ::usleep(10000);
            if (::waitpid(m_child, &status, WNOHANG) == 0) {
                ::kill(m_child, SIGKILL);
                ::waitpid(m_child, &status, 0);
            }
        }
    }

    void StartScanner() {
        int cmd[2], rep[2];
        ASSERT_EQ(::pipe(cmd), 0);
        ASSERT_EQ(::pipe(rep), 0);
        m_child = ::fork();
        ASSERT_GE(m_child, 0);
        if (m_child == 0) {
            ::close(cmd[1]);
            ::close(rep[0]);
            RunScanner(cmd[0], rep[1]);
        }
        ::close(cmd[0]);
        ::close(rep[1]);
        m_commands = cmd[1];
        m_reports = rep[0];
    }

    ScanReport Scan() {
        ScanReport r;
        r.failure = -1;
        if (::write(m_commands, "s", 1) != 1)
            return r;
        pollfd p{m_reports, POLLIN, 0};
        // A scan that deadlocks in the nested case never answers.
        if (::poll(&p, 1, 10000) != 1 || ::read(m_reports, &r, sizeof r) != sizeof r)
            r.failure = -2;
        return r;
    }

    pid_t m_child = -1;
    int m_commands = -1;
    int m_reports = -1;
};

// Keeps everyone but root out of the device's node.
void LockOut(const PtyDevice& dev) {
    ASSERT_EQ(::chmod(dev.SlavePath().c_str(), 0), 0);
}

TEST_F(PermissionTest, UnopenableReceiverBringsTheHintOncePerPresence) {
    PtyDevice receiver(bed, BOOT_VID, BOOT_PID);
    LockOut(receiver);
    bed.OpenToEveryone();
    StartScanner();

    ScanReport r = Scan();
    ASSERT_EQ(r.failure, 0);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.prompts, 1);
    EXPECT_EQ(r.nestedScans, 1);
    EXPECT_EQ(r.hintsMentionRule, 1);

    EXPECT_EQ(Scan().prompts, 1); // still present: told already

    receiver.Unplug();
    EXPECT_EQ(Scan().prompts, 1);

    receiver.Plug();
    LockOut(receiver);
    r = Scan();
    EXPECT_EQ(r.prompts, 2);
    EXPECT_EQ(r.hintsMentionRule, 1);
}

TEST_F(PermissionTest, OtherUnopenableDevicesBringNoHint) {
    PtyDevice other(bed, 0x1235, 0xAB11);
    LockOut(other);
    bed.OpenToEveryone();
    StartScanner();

    const ScanReport r = Scan();
    ASSERT_EQ(r.failure, 0);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.prompts, 0);
}

} // namespace
