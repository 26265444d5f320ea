/*
 * Ends the process on a fatal error and words the errors that commands report. The functions in
 * errors only format and return text; the caller wraps it in a result.
 */
#include "error.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace orv::fw {

void panic(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    // _Exit runs no destructors or atexit handlers and need not flush streams, so the message is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace orv::fw

namespace orv::fw::errors {

std::string not_allowed(std::string_view command) { return fmt::format("{} not allowed", command); }

std::string unknown_command(std::string_view command) { return fmt::format("command {} not found", command); }

std::string not_available(std::string_view command) {
    return fmt::format("{} is not available in this build", command);
}

std::string invalid_args(std::string_view command, std::string_view arg, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", arg, command, why);
}

std::string scope_denied(std::string_view path) { return fmt::format("forbidden path: {}", path); }

}  // namespace orv::fw::errors
