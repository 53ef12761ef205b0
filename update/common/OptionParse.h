// How update's programs read their command lines with CLI11, so that all of
// them take --opt=value and --opt value, bundle short flags and name a
// mistake alike. CLI11 is heavy to compile: only each program's own
// argument file includes this.
//
// Every value is taken as text and checked by the program, which knows what
// to say about a bad one; each program prints its own help.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "common/UsageError.h"

namespace options {

// A parser that keeps what it does not know, to be named by Parse,
// and whose options take the last of repeated values.
inline void Prepare(CLI::App& app) {
    app.set_help_flag();
    app.allow_extras();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.option_defaults()->disable_flag_override();
}

// Whether the app or one of its commands has an option of that name.
inline bool KnownOption(CLI::App& app, const std::string& name) {
    if (app.get_option_no_throw(name) != nullptr)
        return true;
    for (CLI::App* command : app.get_subcommands({}))
        if (KnownOption(*command, name))
            return true;
    return false;
}

// args without the program's name. The mistake in one line without the
// program's name; empty when there is none.
inline std::string Parse(CLI::App& app, const std::vector<std::string>& args) {
    // CLI11 reads "--opt=" as "--opt" and takes the next argument as its
    // value, so "--record= --demo" would record to a file named --demo.
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.find('=') == arg.size() - 1 &&
            KnownOption(app, arg.substr(0, arg.size() - 1)))
            return arg.substr(0, arg.size() - 1) + " needs a value";
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 names the option before its complaint.
        const std::string what = e.what();
        const std::string name = what.substr(0, what.find_first_of(": "));
        if (what.find("flag override") != std::string::npos)
            return "--" + name + " takes no value"; // named without its dashes there
        return name + " needs a value";
    } catch (const CLI::ParseError& e) {
        return e.what();
    }
    for (const std::string& extra : app.remaining(true)) {
        if (extra == "--")
            continue; // the end of the options, kept by CLI11 among the extras
        if (extra.size() > 1 && extra[0] == '-')
            return "unknown option '" + extra + "'";
        return "unexpected argument '" + extra + "'";
    }
    return {};
}

} // namespace options
