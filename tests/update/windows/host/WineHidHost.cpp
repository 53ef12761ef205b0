// wine_hid_host EXE [ARGS...]
//
// Runs a Windows test program under Wine with the receiver plugged in as a
// fake hidraw node (see FakeReceiverNode.h). The node expects the version
// query and answers it with the virtual receiver's version reply. When the
// program prints the line "wine-hid-host: unplug", the node is unplugged.
// Exits with the program's exit status (1 on a failure of the host itself).
//
// Environment: WINEPREFIX, a 64-bit prefix used only by this program (its
// Wine server must start inside the testbed); WINE, the 64-bit loader
// (default /usr/lib/wine/wine64).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <umockdev.h>
#include <vector>

#include "FakeReceiverNode.h"
#include "hid/Hid.h"
#include "sim/VirtualReceiver.h"

extern char** environ;

namespace {

const char kUnplugLine[] = "wine-hid-host: unplug";

// Runs argv with the current environment; its exit status, or -1.
int Run(const std::vector<std::string>& args, int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "wine-hid-host: cannot start %s: %s\n", argv[0], std::strerror(rc));
        return -1;
    }
    if (stdoutFd >= 0)
        return pid; // the caller waits
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status)
                             : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

sim::Report VersionReply(uint32_t version) {
    sim::VirtualReceiver rx;
    sim::ReceiverKnobs knobs;
    knobs.version = version;
    rx.SetKnobs(knobs);
    // The version query exactly as the tool puts it on the wire.
    ReportBytes query(64, 0);
    const uint8_t head[] = {0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
    std::memcpy(query.data(), head, sizeof head);
    const std::vector<sim::Report> answers = rx.OnOutputReport(query.data(), query.size());
    if (answers.size() != 1 || !rx.ViolationsText().empty()) {
        std::fprintf(stderr, "wine-hid-host: the virtual receiver did not answer the query\n");
        std::exit(1);
    }
    return answers.front();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wine_hid_host EXE [ARGS...]\n");
        return 2;
    }
    // The testbed's uevents find their devices only through the preload, in
    // this process as in the children.
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
        setenv("LD_PRELOAD", VELMOR_UMOCKDEV_PRELOAD, 1);
        execv("/proc/self/exe", argv);
        std::perror("wine-hid-host: execv");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    const char* wineEnv = std::getenv("WINE");
    const std::string wine = wineEnv && *wineEnv ? wineEnv : "/usr/lib/wine/wine64";
    if (std::getenv("WINEPREFIX") == nullptr) {
        std::fprintf(stderr, "wine-hid-host: set WINEPREFIX to a prefix of its own\n");
        return 2;
    }
    // winebus reaches the udev bus only with SDL off; set before the server
    // starts inside the testbed, since winebus reads it once.
    Run({wine, "reg", "add", "HKLM\\System\\CurrentControlSet\\Services\\winebus", "/v",
         "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"});
    Run({"wineserver", "-k"});
    Run({"wineserver", "-w"});

    UMockdevTestbed* bed = umockdev_testbed_new(); // sets UMOCKDEV_DIR for the children
    gchar* root = umockdev_testbed_get_root_dir(bed);
    const std::string workDir = std::string(root) + "/host";
    g_free(root);
    std::filesystem::create_directories(workDir);

    sim::Report reply = VersionReply(0x00010107);
    reply[0] = 0x81; // the input report id the descriptor declares
    ReportBytes query(64, 0);
    const uint8_t head[] = {0x81, 0x05, 0x00, 0x16, 0x01, 0x00, 0x04};
    std::memcpy(query.data(), head, sizeof head);
    FakeReceiverNode node(bed, workDir, BOOT_VID, BOOT_PID,
                          {{false, query}, {true, ReportBytes(reply.begin(), reply.end())}});

    if (Run({"wineserver", "-p30"}) != 0) {
        std::fprintf(stderr, "wine-hid-host: wineserver did not start\n");
        return 1;
    }

    int out[2];
    if (pipe(out) != 0)
        return 1;
    std::vector<std::string> args = {wine};
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const int pid = Run(args, out[1]);
    close(out[1]);
    if (pid < 0)
        return 1;

    FILE* lines = fdopen(out[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, lines)) {
        std::fputs(line, stdout);
        std::fflush(stdout);
        if (std::strncmp(line, kUnplugLine, sizeof kUnplugLine - 1) == 0)
            node.Unplug();
    }
    std::fclose(lines);
    const int status = WaitExit(pid);

    Run({"wineserver", "-k"});
    Run({"wineserver", "-w"});
    g_object_unref(bed);
    return status;
}
