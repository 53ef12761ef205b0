/*
 * Turns the command line into a CliArgs with a command, or into a message saying what is wrong
 * with it, and builds the help text. ParseCliArgs takes several option values as plain text and
 * passes them to small strict parsers, then settles the command and its image, and last refuses
 * options that do not fit together. The parsers give their result through a pointer and write to
 * it only on success. The program name is shared state: SetProgramName has to run before parsing
 * or help for messages and examples to show the name the user typed.
 */
#include "cli/CliArgs.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "common/OptionParse.h"

namespace {

// Checks the characters by hand before converting, because strtoull alone would also take leading
// spaces, a sign or a second 0x prefix. Twenty characters hold the largest 64-bit decimal number,
// 18446744073709551615. Leading zeros count towards that length. *out is left alone on failure.
bool ParseUnsigned(std::string_view text, int base, uint64_t max, uint64_t* out) {
    if (text.empty() || text.size() > 20)
        return false;
    // A string_view need not end in a null character, which strtoull relies on, so it works on a
    // copy.
    const std::string s(text);
    for (char c : s) {
        // The cast matters: isxdigit is undefined for negative values, and a plain char above 127
        // may be negative.
        const bool ok =
            base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    // strtoull reports overflow through errno but never clears it, so an old error would otherwise
    // look like a new one. Twenty nines pass the length and digit checks and are caught here.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, base);
    if (errno != 0 || end != s.c_str() + s.size() || v > max)
        return false;
    *out = v;
    return true;
}

// Seconds: a plain non-negative decimal number (1, 2.5).
bool ParseSeconds(std::string_view text, double* out) {
    if (text.empty() || text.size() > 16)
        return false;
    // Lets one dot through; a second one falls to the digit test and fails. Signs, exponents,
    // "inf" and "nan" fail there too. A dot at either end is accepted, so "1." gives 1 and ".5"
    // gives 0.5.
    bool dot = false;
    for (char c : text) {
        if (c == '.' && !dot)
            dot = true;
        else if (c < '0' || c > '9')
            return false;
    }
    // A lone dot passes the loop but has no digit for strtod to read.
    if (text == ".")
        return false;
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    // The longest time accepted is 86400 seconds, one full day. Zero passes, so a caller that
    // needs more than zero has to test for it, as --stall-timeout does.
    if (!std::isfinite(v) || v > 86400.0)
        return false;
    *out = v;
    return true;
}

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// The name used until SetProgramName finds a better one. It is a plain global without a lock, so
// set it before other threads read it.
std::string g_programName = "update-cli";

} // namespace

// Keeps what follows the last slash or backslash. Without either, find_last_of gives npos, and
// npos + 1 wraps to 0, so the whole string is kept. An ending of .exe is dropped in any letter
// case: "C:\tools\Up.EXE" becomes "Up".
void SetProgramName(const std::string& argv0) {
    std::string name = argv0.substr(argv0.find_last_of("/\\") + 1);
    // More than four characters are required, so a file called just ".exe" keeps its name instead
    // of becoming empty.
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".exe")
            name.resize(name.size() - 4);
    }
    // An empty argv0, or one that ends in a slash, leaves the earlier name in place.
    if (!name.empty())
        g_programName = name;
}

// Returns a reference to the shared name, so a later SetProgramName shows through it.
const std::string& ProgramName() {
    return g_programName;
}

// Replaces each "update-cli" in the text with the current program name. The search runs over the
// source text and moves past each match, so inserted names are not searched again; a program
// called "update-cli-dev" therefore cannot cause an endless loop.
std::string WithProgramName(const std::string& text) {
    static const std::string kShort = "update-cli";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(kShort); at != std::string::npos;
         at = text.find(kShort, from)) {
        out += text.substr(from, at - from) + g_programName;
        from = at + kShort.size();
    }
    return out + text.substr(from);
}

// Accepts a version word in three forms: hexadecimal with 0x, plain decimal, or a dotted version.
// The first two may fill all 32 bits, while the dotted form leaves the high 16 bits zero. So
// "1.07" gives 107, the same word as "107", and "0x00010064" gives 65636. *word changes only on
// success.
bool ParseVersionWord(std::string_view text, uint32_t* word) {
    uint64_t v = 0;
    // A bare "0x" is too short for this branch and is then refused as decimal because of its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (!ParseUnsigned(text.substr(2), 16, 0xFFFFFFFFu, &v))
            return false;
        *word = static_cast<uint32_t>(v);
        return true;
    }
    // No dot means the number is the whole word, not a version: "1" gives word 1, whereas "1.0"
    // gives 100.
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        if (!ParseUnsigned(text, 10, 0xFFFFFFFFu, &v))
            return false;
        *word = static_cast<uint32_t>(v);
        return true;
    }
    // 1.07: the version times 100 in the low 16 bits.
    uint64_t whole = 0;
    uint64_t frac = 0;
    const std::string_view fracText = text.substr(dot + 1);
    // 655 is the largest whole part whose hundredths can still fit in 16 bits. One or two digits
    // must follow the dot, so "1." and "1.070" are refused, as is a second dot, which is not a
    // digit.
    if (!ParseUnsigned(text.substr(0, dot), 10, 655, &whole) || fracText.empty() ||
        fracText.size() > 2 || !ParseUnsigned(fracText, 10, 99, &frac))
        return false;
    // A single digit counts tenths: "1.5" becomes 150, the same as "1.50", and not 105, which is
    // "1.05".
    if (fracText.size() == 1)
        frac *= 10;
    const uint64_t hundredths = whole * 100 + frac;
    // Catches what the limit of 655 lets by: 655.35 gives 65535 and passes, 655.36 gives 65536 and
    // does not.
    if (hundredths > 0xFFFF)
        return false;
    *word = static_cast<uint32_t>(hundredths);
    return true;
}

// Reads a fault as a bare name or as name@N. The two bare names are compared whole, so
// "erase-error@1" goes on to the counted names, matches none and is refused.
bool ParseVirtualFault(std::string_view text, VirtualFault* fault) {
    if (text == "erase-error") {
        *fault = {VirtualFault::Kind::EraseError, 0};
        return true;
    }
    if (text == "keep-version") {
        *fault = {VirtualFault::Kind::KeepVersion, 0};
        return true;
    }
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return false;
    const std::string_view name = text.substr(0, at);
    uint64_t n = 0;
    // N runs from 1 to 1000000000, which keeps the cast to int below in range.
    if (!ParseUnsigned(text.substr(at + 1), 10, 1000000000, &n) || n == 0)
        return false;
    // Filled in locally and copied out at the end, so an unknown name leaves the caller's fault
    // unchanged.
    VirtualFault f;
    f.at = static_cast<int>(n);
    if (name == "fail15")
        f.kind = VirtualFault::Kind::Fail15;
    else if (name == "fail18")
        f.kind = VirtualFault::Kind::Fail18;
    else if (name == "silent")
        f.kind = VirtualFault::Kind::Silent;
    else if (name == "unplug")
        f.kind = VirtualFault::Kind::Unplug;
    else if (name == "refuse-error")
        f.kind = VirtualFault::Kind::RefuseError;
    else if (name == "refuse-timeout")
        f.kind = VirtualFault::Kind::RefuseTimeout;
    else if (name == "refuse-short")
        f.kind = VirtualFault::Kind::RefuseShort;
    else if (name == "end-early")
        f.kind = VirtualFault::Kind::EndEarly;
    else if (name == "erase-busy")
        f.kind = VirtualFault::Kind::EraseBusy;
    else
        return false;
    *fault = f;
    return true;
}

// Works in stages, and the first failure decides the message: help and version requests, parser
// errors, option values, the command and its image, then combinations. When ok is false, args may
// be partly filled and should not be used.
CliParse ParseCliArgs(const std::vector<std::string>& argv) {
    CliParse r;
    CliArgs& a = r.args;
    // Marks the shared result as failed and returns a copy of it, so each check can be a single
    // return statement.
    auto fail = [&r](std::string message) {
        r.ok = false;
        r.error = std::move(message);
        return r;
    };

    // Options come before or after the command: the commands hand what they do not know to
    // the program, which holds every option.
    CLI::App app;
    options::Prepare(app);
    // Zero commands are let through as well, so that a missing or misspelt command gets one of the
    // messages written below.
    app.require_subcommand(0, 1); // a second command name is a file name
    bool helpAsked = false;
    bool versionAsked = false;
    // These values are bound as text so that the parsers above decide what is valid and the
    // messages can quote exactly what was typed.
    std::string waitText, stallText, versionText, faultText, latencyText, timingText;
    std::vector<std::string> strays; // arguments no command took
    app.add_flag("-h,--help", helpAsked);
    app.add_flag("--version", versionAsked);
    app.add_flag("-y,--yes", a.assumeYes);
    app.add_flag("--allow-older", a.allowOlder);
    app.add_flag("--allow-reinstall", a.allowReinstall);
    app.add_flag("--no-query", a.noQuery);
    app.add_flag("--verify", a.verify);
    app.add_flag("--trace", a.trace);
    app.add_flag("--json", a.json);
    app.add_flag("-q,--quiet", a.quiet);
    app.add_flag("--virtual", a.virtualReceiver);
    app.add_option("--wait", waitText);
    app.add_option("--stall-timeout", stallText);
    app.add_option("--virtual-version", versionText);
    app.add_option("--virtual-fault", faultText);
    app.add_option("--virtual-latency", latencyText);
    app.add_option("--record", a.capture.recordPath);
    app.add_option("--replay", a.capture.replayPath);
    app.add_option("--replay-timing", timingText);
    app.add_option("--device", a.device);
    // A positional argument of the program itself. A word such as "foo" in "list foo" ends up
    // here, because list takes no image and passes it up.
    app.add_option("stray", strays);
    const struct {
        const char* name;
        CliCommand command;
        bool takesImage;
    } commands[] = {
        {"list", CliCommand::List, false},
        {"version", CliCommand::Version, false},
        {"flash", CliCommand::Flash, true},
        {"info", CliCommand::Info, true},
    };
    // Shared by flash and info, which works because at most one command is accepted. It is a list
    // so that a surplus file name can be named in the error. The parser writes into it, so it must
    // outlive the parse.
    std::vector<std::string> images;
    for (const auto& c : commands) {
        CLI::App* sub = app.add_subcommand(c.name);
        sub->fallthrough();
        if (c.takesImage)
            sub->add_option("image", images);
    }
    const std::string wrong = options::Parse(app, argv);
    // Tested before the parser's error, so a help request that was recorded wins over a mistake
    // elsewhere on the line. Help also wins over --version when both are set.
    if (helpAsked) {
        a.command = CliCommand::Help;
        r.ok = true;
        return r;
    }
    if (versionAsked) {
        a.command = CliCommand::ProgramVersion;
        r.ok = true;
        return r;
    }
    if (!wrong.empty())
        return fail(wrong);
    // Asks whether an option was typed, not whether its text is empty. An absent option keeps the
    // default in args, while one typed with an empty value reaches its parser and is refused.
    auto given = [&app](const char* name) { return app.count(name) > 0; };

    if (given("--wait") && !ParseSeconds(waitText, &a.waitSeconds))
        return fail("bad value " + Quote(waitText) +
                    " for --wait: give seconds as a number, e.g. --wait 10 or --wait 2.5");
    // Zero is a valid time for --wait but not here, hence the extra test after parsing.
    if (given("--stall-timeout") &&
        (!ParseSeconds(stallText, &a.stallSeconds) || a.stallSeconds <= 0))
        return fail("bad value " + Quote(stallText) +
                    " for --stall-timeout: give seconds as a number, e.g. --stall-timeout 10 or "
                    "--stall-timeout 2.5 (more than 0)");
    if (given("--virtual-version") && !ParseVersionWord(versionText, &a.virtualVersion))
        return fail("bad value " + Quote(versionText) +
                    " for --virtual-version: give the version word as 0x00010064 "
                    "(hexadecimal), 65636 (decimal) or the version as 1.07");
    if (given("--virtual-fault") && !ParseVirtualFault(faultText, &a.virtualFault))
        return fail("bad value " + Quote(faultText) +
                    " for --virtual-fault: give fail15@N or fail18@N (refuse data "
                    "chunk N), silent@N (answer nothing after message N), unplug@N "
                    "(unplug at message N), refuse-error@N, refuse-timeout@N, "
                    "refuse-short@N (the write of message N fails), erase-error, "
                    "erase-busy@N (busy N times), end-early@N (end at chunk N) or "
                    "keep-version");
    // The limit of 1000000 microseconds, one second, also keeps the cast to 32 bits lossless.
    if (given("--virtual-latency")) {
        uint64_t us = 0;
        if (!ParseUnsigned(latencyText, 10, 1000000, &us))
            return fail("bad value " + Quote(latencyText) +
                        " for --virtual-latency: give microseconds per report, 0 to "
                        "1000000, e.g. --virtual-latency 1000");
        a.virtualLatencyUs = static_cast<uint32_t>(us);
    }
    // An empty path has to be refused here, because the checks further down read an empty path as
    // the option not being given.
    for (const char* name : {"--record", "--replay"}) {
        if (given(name) &&
            (std::string(name) == "--record" ? a.capture.recordPath : a.capture.replayPath).empty())
            return fail(std::string(name) + " needs a file name, e.g. " + name + " session.hidcap");
    }
    if (given("--replay-timing") && !capture::ParseReplayTiming(timingText, &a.capture.timing))
        return fail("bad value " + Quote(timingText) +
                    " for --replay-timing: give real (the recorded pace) or fast");
    // Remembered separately because the parsed timing cannot show whether it was typed: fast is
    // also the default.
    const bool replayTimingGiven = given("--replay-timing");
    // As with the capture paths, an empty device means none was chosen, so a typed empty value
    // must not get past this point.
    if (given("--device") && a.device.empty())
        return fail("--device needs the receiver's path as " + ProgramName() +
                    " list shows it, e.g. --device /dev/hidraw3");
    // Finds the option to name if --virtual turns out to be missing. The order is that of this
    // list, not of the command line: with --virtual-latency typed before --virtual-fault, the
    // message names --virtual-fault.
    std::string firstKnob;
    for (const char* knob : {"--virtual-version", "--virtual-fault", "--virtual-latency"})
        if (firstKnob.empty() && given(knob))
            firstKnob = knob;
    const bool virtualKnob = !firstKnob.empty();

    const std::vector<CLI::App*> chosen = app.get_subcommands();
    // With no command recognised, the first stray word is taken as a mistyped one.
    if (chosen.empty()) {
        if (strays.empty())
            return fail("no command given: use list, version, flash IMAGE or info IMAGE");
        const std::string& cmd = strays[0];
        // An image name in the command's place, as in "update-cli fw.dat", gets a hint with the
        // full flash command. The ending must be lower case, and something must come before it.
        if (cmd.size() > 4 && cmd.compare(cmd.size() - 4, 4, ".dat") == 0)
            return fail("unknown command " + Quote(cmd) + ": to write an image use " +
                        ProgramName() + " flash " + cmd +
                        " (add --virtual for the virtual receiver)");
        return fail("unknown command " + Quote(cmd) +
                    ": use list, version, flash IMAGE or info IMAGE");
    }
    const std::string cmd = chosen[0]->get_name();
    bool wantImage = false;
    // Maps the parser's name back to the enum through the same table that registered the commands,
    // so a new command needs just one new row there.
    for (const auto& c : commands) {
        if (cmd == c.name) {
            a.command = c.command;
            wantImage = c.takesImage;
        }
    }
    if (wantImage && images.empty())
        return fail(cmd + " needs an image file: " + ProgramName() + " " + cmd + " IMAGE.dat");
    if (wantImage)
        a.image = images[0];
    // The first image is the one used; what follows it is surplus. "flash a.dat b.dat" reports
    // b.dat from images, while "list foo" has no images and reports foo from strays.
    const std::vector<std::string> extra =
        images.size() > 1 ? std::vector<std::string>(images.begin() + 1, images.end()) : strays;
    if (!extra.empty())
        return fail("unexpected argument " + Quote(extra[0]) + " after " +
                    (wantImage ? cmd + " " + a.image : cmd) +
                    " (a file name starting with '-' goes after --)");
    // From here on each option is valid by itself, and the checks concern whether it suits the
    // command and the other options.
    if (virtualKnob && !a.virtualReceiver)
        return fail(firstKnob + " only applies to the virtual receiver: add --virtual");
    if (a.virtualReceiver && a.command == CliCommand::Info)
        return fail("--virtual does not apply to info: info reads the image only");
    // With both options typed, the message names --allow-older.
    if ((a.allowOlder || a.allowReinstall) && a.command != CliCommand::Flash)
        return fail(std::string(a.allowOlder ? "--allow-older" : "--allow-reinstall") +
                    " applies to flash only");
    if (a.noQuery && a.command != CliCommand::List)
        return fail("--no-query applies to list only");
    if (!a.device.empty() && a.command != CliCommand::Version && a.command != CliCommand::Flash)
        return fail("--device applies to version and flash only");
    // Either path counts, and giving both is not refused.
    const bool capturing = !a.capture.recordPath.empty() || !a.capture.replayPath.empty();
    if (capturing && a.command == CliCommand::Info)
        return fail("--record and --replay do not apply to info: info reads the image only");
    if (!a.capture.replayPath.empty() && a.virtualReceiver)
        return fail("--replay plays the receiver from a capture: leave out --virtual");
    if (replayTimingGiven && a.capture.replayPath.empty())
        return fail("--replay-timing only applies to a replay: add --replay FILE");
    r.ok = true;
    return r;
}

#if defined(_WIN32)
// A macro and not a constant, because the help text joins it to the string literals on either side
// at compile time.
#define VELMOR_FIRST_DEVICE_ORDER "the order Windows lists HID interfaces in"
#else
#define VELMOR_FIRST_DEVICE_ORDER "the lowest /dev/hidrawN first"
#endif

namespace {

// What the help says differently on each system: how a receiver that cannot be
// opened is put right, how the program is stopped, and the examples' prompt
// and device path.
#if defined(_WIN32)
const char* const kNotOpenedStatus =
    "a receiver is present but cannot be opened: another program may be\n"
    "       using it; close that program, then unplug and re-plug the receiver\n";
// Forms complete rows of the exit status table, so the indentation has to match the rows in
// CliHelpText and the text must end with a newline.
const char* const kStopStatuses =
    "  130  stopped by Ctrl-C; 143 stopped by Ctrl-Break, by closing the console\n"
    "       window, logging off or shutting down\n";
// The examples spell out update-cli because CliHelpText swaps in the real name afterwards. Each
// backslash is doubled for C++, so the device path prints as \\?\hid#.
const char* const kExamples =
    "Examples:\n"
    "  > update-cli flash --yes fw-V1.07.dat\n"
    "  > update-cli flash --virtual --yes demo.dat\n"
    "  > update-cli --json list\n"
    "  > update-cli flash --device \"\\\\?\\hid#vid_1209&pid_320c#...\" --yes fw-V1.07.dat\n"
    "  > update-cli info -- -odd-name.dat\n";
#else
// Starts in the middle of a line, right after the "4" of the exit status table. Its second line is
// indented by seven spaces to line up with the text above it.
const char* const kNotOpenedStatus =
    "a receiver is present but this user may not open it: install the udev\n"
    "       rule 70-velmor-receiver.rules, then unplug and re-plug the receiver\n";
const char* const kStopStatuses = "  130  stopped by SIGINT (Ctrl-C); 143 stopped by SIGTERM\n";
const char* const kExamples = "Examples:\n"
                              "  $ update-cli flash --yes fw-V1.07.dat\n"
                              "  $ update-cli flash --virtual --yes demo.dat\n"
                              "  $ update-cli --json list\n"
                              "  $ update-cli flash --device /dev/hidraw3 --yes fw-V1.07.dat\n"
                              "  $ update-cli info -- -odd-name.dat\n";
#endif

} // namespace

// Builds the text anew on each call. The first fragment is wrapped in std::string because a
// literal and a char pointer cannot be added; from there on, + joins strings.
std::string CliHelpText() {
    std::string text =
        "Usage: update-cli [OPTION]... COMMAND [IMAGE]\n"
        "Update the firmware of the Velmor receiver held in update mode. Options may\n"
        "come before or after the command.\n"
        "\n"
        "Commands:\n"
        "  list          show every receiver seen: path, mode (update mode, latest\n"
        "                firmware, present but not permitted, busy) and version\n"
        "  version       show the firmware version of the receiver in update mode\n"
        "                (\"?\" when the receiver answers that it does not know it)\n"
        "  flash IMAGE   write the firmware image IMAGE (*.dat) to the receiver; the\n"
        "                image is checked first and refused before anything is sent;\n"
        "                the question names both versions (V1.05 \u2192 V1.07) and says\n"
        "                when the image is older or the same\n"
        "  info IMAGE    show the image's sections, the version the confirmation\n"
        "                shows, its total length and whether it would be refused;\n"
        "                touches no device\n"
        "\n"
        "Options:\n"
        "  -y, --yes                  confirm the image's version without asking; an\n"
        "                             image older than the receiver's firmware or of\n"
        "                             the same version is then refused (exit 2)\n"
        "                             unless allowed by the next two options\n"
        "      --allow-older          with --yes: write an image older than the\n"
        "                             receiver's firmware (a downgrade)\n"
        "      --allow-reinstall      with --yes: write the version the receiver\n"
        "                             already runs again\n"
        "      --verify               after a successful flash, read the receiver's\n"
        "                             version again and compare it with the image's\n"
        "      --device PATH          use the receiver at PATH, as update-cli list\n"
        "                             shows it (version and flash); without it the\n"
        "                             first known device in the system's order is\n"
        "                             used (" VELMOR_FIRST_DEVICE_ORDER "),\n"
        "                             and it must be the receiver in update mode\n"
        "      --no-query             list only: ask no receiver for its version;\n"
        "                             sends nothing to any device\n"
        "      --wait SECONDS         wait this long for the receiver to be plugged in\n"
        "      --stall-timeout SECONDS\n"
        "                             fail the update when it makes no progress\n"
        "                             this long: no byte taken and no erase done,\n"
        "                             whether the receiver is silent, asks again\n"
        "                             or stays busy (default 30); the progress\n"
        "                             line says \"stalled N s\" meanwhile\n"
        "      --json                 print one JSON document on standard output\n"
        "                             instead of lines (list, version, info, flash);\n"
        "                             messages go to standard error\n"
        "  -q, --quiet                print only errors and the result: no progress\n"
        "                             and no steps\n"
        "      --virtual              use the built-in virtual receiver, never a real\n"
        "                             one; every line then says (virtual receiver)\n"
        "      --virtual-version V    the virtual receiver's version: 0x00010064,\n"
        "                             65636 or 1.07 (default 1.05)\n"
        "      --virtual-fault F      a fault of the virtual receiver: fail15@N,\n"
        "                             fail18@N (refuse data chunk N), silent@N\n"
        "                             (answer nothing after message N), unplug@N\n"
        "                             (unplugged at message N), refuse-error@N,\n"
        "                             refuse-timeout@N, refuse-short@N (the write\n"
        "                             of message N fails), erase-error,\n"
        "                             erase-busy@N (busy N times), end-early@N\n"
        "                             (ends the update at chunk N), keep-version\n"
        "                             (reports its old version after the update)\n"
        "      --virtual-latency US   microseconds the virtual receiver takes per\n"
        "                             report\n"
        "      --record FILE          write every report exchanged with the receiver\n"
        "                             to FILE (a capture for a bug report)\n"
        "      --replay FILE          play the capture FILE back in place of the\n"
        "                             receiver\n"
        "      --replay-timing real|fast\n"
        "                             keep the capture's pace, or answer at once\n"
        "                             (default)\n"
        "      --trace                print the developer trace lines on standard\n"
        "                             error\n"
        "  -h, --help                 show this help and exit\n"
        "      --version              show the program's version and exit\n"
        "  --                         ends the options: a file name starting with '-'\n"
        "                             may follow\n"
        "\n"
        "Exit status:\n"
        "  0    the receiver took the whole image (other commands: done)\n"
        "  1    the update failed: refused, ended early by the receiver, erase\n"
        "       error, unplugged, stalled, not confirmed or stopped, or --verify read\n"
        "       another version (\"verify failed\"; the receiver stays in update mode;\n"
        "       run it again)\n"
        "  2    a mistake on the command line, an image that would fail (checked\n"
        "       whole before anything is sent; larger than 16 MiB is refused\n"
        "       unread), or a --device that names no receiver\n"
        "  3    no receiver in update mode (after --wait)\n"
        "  4    " +
        std::string(kNotOpenedStatus) +
        "  5    written, not verified: the receiver took the whole image, but --verify\n"
        "       could not read its version back (do not flash again; unplug the\n"
        "       receiver, plug it in and run update-cli version)\n"
        "  6    busy: another program of ours holds the receiver (an update or a\n"
        "       version query runs there); nothing was sent; try again when it is done\n" +
        kStopStatuses + "\n" + kExamples;
    // Done last, over the joined text, so the name is also replaced in the system's own examples.
    // Line breaks are already fixed, so a longer program name makes those lines longer.
    return WithProgramName(text);
}
