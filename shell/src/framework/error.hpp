#pragma once
// Errors as values. A command answers a value or an error text that rejects the
// page's promise; inside the shell the text travels with where it was made.

#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace orv::fw {

struct error {
    std::string message;
    std::source_location where = std::source_location::current();
};

template <typename T = void>
using result = std::expected<T, error>;

inline std::unexpected<error> fail(std::string message,
                                   std::source_location where = std::source_location::current()) {
    return std::unexpected<error>(error{std::move(message), where});
}

// Start-up failures the process cannot continue from: the message goes to standard
// error and the process ends with exit code 101.
[[noreturn]] void panic(const std::string& message);

// The framework's error texts, one place so the page sees them consistently.
namespace errors {
std::string not_allowed(std::string_view command);                 // refused by the capability
std::string unknown_command(std::string_view command);             // no such command
std::string not_available(std::string_view command);               // granted, but not built here
std::string invalid_args(std::string_view command, std::string_view arg, std::string_view why);
std::string scope_denied(std::string_view path);                   // a path outside every allowed scope
}  // namespace errors

}  // namespace orv::fw
