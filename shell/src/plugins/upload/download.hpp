#pragma once
// One HTTP(S) download streamed into a file. The file appears under its name only
// when the transfer completed; on failure or cancellation nothing is left behind.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include <sys/types.h>

#include "framework/error.hpp"
#include "plugins/common/file_io.hpp"

namespace orv::plugins::upload {

// One progress report: bytes since the previous report, bytes so far, the expected
// total (0 when unknown) and the speed in bytes per second.
struct transfer_progress {
    std::uint64_t progress = 0;
    std::uint64_t progress_total = 0;
    std::uint64_t total = 0;
    std::uint64_t transfer_speed = 0;
};

// Lets a report through at most once per interval; the last one is always kept
// for the end of the transfer.
class progress_throttle {
public:
    using clock = std::chrono::steady_clock;
    explicit progress_throttle(clock::duration interval) : interval_(interval) {}
    // Bytes arrived at `now`; answers the report to send, if one is due.
    std::optional<transfer_progress> add(std::uint64_t bytes, std::uint64_t total, clock::time_point now);
    // The report still held back when the transfer ends, if any.
    std::optional<transfer_progress> flush(clock::time_point now);

private:
    transfer_progress take(clock::time_point now);
    clock::duration interval_;
    std::optional<clock::time_point> started_, last_sent_;
    std::uint64_t received_ = 0, unsent_ = 0, total_ = 0;
    bool pending_ = false;
};

struct download_request {
    std::string url;
    std::filesystem::path target;  // absolute, already checked against the scope
    std::map<std::string, std::string> headers;
    // The schemes the URL and any redirect may use (curl's list form).
    std::string protocols = "http,https";
    mode_t mode = 0666;
    // Sees every piece of the body as it is written.
    std::function<void(std::span<const std::uint8_t>)> tap;
    // Runs once the whole body is written, before the file takes the target's
    // name; an error leaves the target as it was.
    std::function<fw::result<void>()> accept;
    // A body longer than this fails as soon as it is (0: no bound), declared or
    // streamed, and leaves nothing behind.
    std::uint64_t max_bytes = 0;
    // Where the body is written until it is accepted (empty: beside the target).
    std::filesystem::path stage_folder;
};

// The text of a download that went past its limit.
std::string over_limit_message(std::uint64_t max_bytes);

// Blocks until done. `on_progress` gets at most one report per 100 ms (and the
// final one); `cancel` aborts the transfer.
fw::result<void> download(const download_request& request, const std::function<void(const transfer_progress&)>& on_progress,
                          const std::atomic<bool>& cancel);
// The same up to the rename: the accepted file, still under its temporary name
// beside the target, for a caller that moves it into place later (or drops it).
fw::result<staged_file> download_staged(const download_request& request,
                                        const std::function<void(const transfer_progress&)>& on_progress,
                                        const std::atomic<bool>& cancel);

// A small body (at most `max_bytes`) fetched into memory within `timeout`; a status
// of 400 or above is an error naming it.
fw::result<std::string> fetch_text(const std::string& url, const std::string& protocols, std::size_t max_bytes,
                                   std::chrono::seconds timeout);

}  // namespace orv::plugins::upload
