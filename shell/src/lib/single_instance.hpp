#pragma once
// One instance per user session. The first instance holds an exclusive lock on
// "<identifier>-sim" in the user's runtime folder and listens on the Unix socket
// "<identifier>-siw" beside it; a second launch sends its working directory and
// arguments there and exits with 0 once the first instance has handled them.
//
// The message on the socket: tag (u32), size (u32, bytes that follow), then the
// UTF-8 text "cwd|arg0|...|argN" and one NUL. The receiver answers every message
// with the u32 value 1, after the callback ran on the main thread for tag 1542,
// and at once for any other tag (which it ignores).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell_app.hpp"

namespace orv::single_instance {

inline constexpr std::uint32_t copydata_tag = 1542;
inline constexpr std::uint32_t reply_handled = 1;
// Bounds what a peer can make us buffer: more than any command line can hold.
inline constexpr std::uint32_t max_message_size = 8u * 1024 * 1024;

struct names {
    std::string window_class;  // "<id>-sic" (kept for parity; nothing on Linux needs a class)
    std::string socket;        // "<id>-siw"
    std::string lock;          // "<id>-sim"
};
names names_for(std::string_view identifier);

// "cwd|arg0|...|argN" followed by one NUL; no escaping of "|".
std::string encode_message(std::string_view cwd, std::span<const std::string> args);

struct message {
    std::string cwd;
    std::vector<std::string> argv;
};
// Reads up to the first NUL (never past the data), decodes lossily, splits on every
// "|": the first piece is cwd, the rest argv.
message decode_message(std::span<const std::uint8_t> data);

// The user's runtime folder: $XDG_RUNTIME_DIR when it is a private folder of ours
// (owned by us, a real folder, closed to group and others), or else the first of
// "/tmp/orvendal-<uid>" and "<cache home>/orvendal-<uid>" that is a private folder
// of ours (created 0700; one someone else owns, can enter or links is passed over).
std::optional<std::filesystem::path> runtime_dir();
// The first of `candidates` that private_folder accepts (parents created as needed).
std::optional<std::filesystem::path> first_private_folder(std::span<const std::filesystem::path> candidates);
// Creates `dir` 0700 when missing; nullopt unless it is a real folder of ours
// that nobody else can enter.
std::optional<std::filesystem::path> private_folder(const std::filesystem::path& dir);

// The pieces the plugin takes from its surroundings; tests replace them.
struct environment {
    std::function<std::optional<std::filesystem::path>()> runtime_dir = single_instance::runtime_dir;
    std::function<std::string()> current_dir;               // "" when unreadable or not UTF-8
    std::function<std::vector<std::string>()> arguments;    // the process's own, arg0 included
    std::function<void(int code)> exit_process;             // ends a second launch that handed over
};
environment process_environment();

// Sends one message and waits for the answer. false only when no first instance
// can be reached (no socket, or nobody listening on it).
bool send_message(const std::filesystem::path& socket, std::uint32_t tag, std::string_view text);

std::unique_ptr<fw::plugin> make_plugin(single_instance_callback callback, environment env);

}  // namespace orv::single_instance
