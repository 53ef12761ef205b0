// The command line of update-cli: commands, options and their values.
// Nothing here touches a device or a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hid/capture/CaptureOptions.h"

// Exit codes, as --help and the README list them.
constexpr int EXIT_CLI_OK = 0;     // the receiver took the whole image (or the command did its job)
constexpr int EXIT_CLI_FAILED = 1; // the update failed or was stopped
constexpr int EXIT_CLI_USAGE = 2;  // a mistake on the command line, or an image that would fail
constexpr int EXIT_CLI_NO_RECEIVER = 3;   // no receiver in update mode (after --wait)
constexpr int EXIT_CLI_NOT_PERMITTED = 4; // the receiver is there but this user may not open it
// The receiver took the whole image, but --verify could not read its version back.
constexpr int EXIT_CLI_NOT_VERIFIED = 5;
// Another program of ours holds the receiver (an update or a version query
// runs there); nothing was sent.
constexpr int EXIT_CLI_BUSY = 6;
constexpr int EXIT_CLI_SIGINT = 130;
constexpr int EXIT_CLI_SIGTERM = 143;

enum class CliCommand { Help, ProgramVersion, List, Version, Flash, Info };

// A fault for the virtual receiver, as --virtual-fault gives it.
struct VirtualFault {
    enum class Kind {
        None,
        Fail15,
        Fail18,
        Silent,
        Unplug,
        EraseError,
        RefuseError, // the write of message N is refused
        RefuseTimeout,
        RefuseShort,
        EndEarly,    // FLASH_REPLY 0x32 in answer to chunk N
        EraseBusy,   // "busy" to the first N erase packets
        KeepVersion, // after the update it still reports the version it had
    };
    Kind kind = Kind::None;
    int at = 0; // chunk (fail15/18, end-early) or message (silent, unplug, refuse-*) number,
                // from 1; erase-busy: how many times
};

struct CliArgs {
    CliCommand command = CliCommand::Help;
    std::string image; // the file name as bytes, exactly as given

    bool assumeYes = false;
    bool allowOlder = false;     // --yes may write an image older than the receiver's firmware
    bool allowReinstall = false; // --yes may write the version the receiver already runs
    bool noQuery = false;        // list: ask no receiver for its version (sends nothing)
    bool verify = false;
    bool trace = false;
    bool json = false;  // one JSON document on standard output instead of lines
    bool quiet = false; // only errors and the result
    std::string device; // --device: the receiver's path as list shows it; empty: the first one
    double waitSeconds = 0;
    double stallSeconds = 30;

    bool virtualReceiver = false;
    uint32_t virtualVersion = 105; // V1.05
    VirtualFault virtualFault;
    uint32_t virtualLatencyUs = 0;

    capture::CaptureOptions capture; // --record, --replay, --replay-timing
};

struct CliParse {
    bool ok = false;
    CliArgs args;
    std::string error; // names what is wrong and what is accepted
};

// argv without the program name.
CliParse ParseCliArgs(const std::vector<std::string>& argv);

// Version words: 0x00010064 (hex word), 65636 (decimal word) or 1.07 (the
// version itself, two decimals at most).
bool ParseVersionWord(std::string_view text, uint32_t* word);
// fail15@N, fail18@N, silent@N, unplug@N, refuse-error@N, refuse-timeout@N,
// refuse-short@N, erase-error, erase-busy@N, end-early@N, keep-version.
bool ParseVirtualFault(std::string_view text, VirtualFault* fault);

// The text of --help: commands, options and exit codes.
std::string CliHelpText();

// The name the program goes by in its messages: the one it was run by
// (installed as velmor-update-cli, update-cli in a build tree).
void SetProgramName(const std::string& argv0);
const std::string& ProgramName();
// text with every "update-cli" in it called by the program's name.
std::string WithProgramName(const std::string& text);
