/*
 * Runs blocking HTTP transfers through libcurl, either into a staged file or into a string in
 * memory. For a file, curl hands each piece to on_data and polls on_tick for cancellation; both
 * reach the same transfer struct, which lives on the stack of download_staged. That struct also
 * carries the reason for a failed write out of the callback, since curl itself reports only a
 * general code. The file gets its final name only by a commit, which download does at once and
 * callers of download_staged do themselves. Both kinds of transfer share configure and
 * transfer_error.
 */
#include "download.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "plugins/common/file_io.hpp"

namespace orv::plugins::upload {
namespace {

using namespace std::chrono_literals;

struct easy_cleanup {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct slist_cleanup {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// The pointers borrow from download_staged and its arguments, so they hold only while that call
// runs. It fills the fields by position, so their order here matters.
struct transfer {
    staged_file* file;
    const std::function<void(std::span<const std::uint8_t>)>* tap;
    const std::function<void(const transfer_progress&)>* on_progress;
    const std::atomic<bool>* cancel;
    CURL* curl;
    progress_throttle throttle;
    std::optional<fw::error> write_error;
    std::uint64_t max_bytes = 0;
    std::uint64_t written = 0;
};

fw::error too_large(std::uint64_t max_bytes) { return fw::fail(over_limit_message(max_bytes)).error(); }

// curl reports -1 when the server states no length. That and 0 both come back as 0, which progress
// reports use for unknown.
std::uint64_t expected_total(CURL* curl) {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

// Returning anything but the full count makes curl abort. The order matters: the limit is tested
// before writing, and the tap runs after it, so the tap sees only bytes that were written.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<transfer*>(user);
    const std::size_t n = size * count;
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(data), n};
    // With a limit of 1000 and 900 bytes written, a piece of 100 is accepted and a piece of 200 is
    // refused whole, since 1100 is over.
    if (t.max_bytes && t.written + n > t.max_bytes) {
        t.write_error = too_large(t.max_bytes);
        return CURL_WRITEFUNC_ERROR;
    }
    t.written += n;
    if (auto w = write_all(t.file->fd(), bytes, t.file->target()); !w) {
        t.write_error = w.error();
        return CURL_WRITEFUNC_ERROR;
    }
    if (*t.tap) (*t.tap)(bytes);
    // Unlike the tap, `on_progress` is called without a test, so callers must pass a function that
    // is not empty.
    if (auto report = t.throttle.add(n, expected_total(t.curl), progress_throttle::clock::now()))
        (*t.on_progress)(*report);
    return n;
}

// curl also calls this while no data arrives, so a stalled transfer can be cancelled too. A
// nonzero answer ends it with CURLE_ABORTED_BY_CALLBACK.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<transfer*>(user)->cancel->load() ? 1 : 0;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Transfers can start on several threads at once, and the global setup must be complete before the
// first handle is made.
void curl_ready() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What every transfer shares: the URL, the schemes it and its redirects may use,
// certificate checks, and limits on connecting and stalling.
void configure(CURL* c, const std::string& url, const std::string& protocols, char* error_text) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that stalls (under 1 byte/s for a minute) fails instead of hanging.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Statuses of 400 and above become errors, so the body of an error page is not saved as the
    // file.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
}

// Needs the handle still open to read the status. If curl left no detailed text, the general text
// for the code is used.
fw::error transfer_error(CURL* c, CURLcode rc, const char* error_text) {
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return fw::fail(fmt::format("download failed with HTTP status {}", status)).error();
    }
    return fw::fail(fmt::format("download failed: {}", *error_text ? error_text : curl_easy_strerror(rc))).error();
}

struct text_sink {
    std::string body;
    std::size_t max_bytes;
};

// Its only refusal is a body over the limit, so fetch_text can read CURLE_WRITE_ERROR as just
// that.
std::size_t on_text(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<text_sink*>(user);
    const std::size_t n = size * count;
    if (sink.body.size() + n > sink.max_bytes) return CURL_WRITEFUNC_ERROR;
    sink.body.append(data, n);
    return n;
}

}  // namespace

std::string over_limit_message(std::uint64_t max_bytes) {
    return fmt::format("download failed: the file is larger than {} bytes", max_bytes);
}

// With an interval of 100 ms, 4000 bytes at 0 ms are reported at once, and 3000 at 40 ms are held.
// When 5000 arrive at 120 ms, the report says 8000 new, 12000 so far and about 100000 bytes per
// second.
std::optional<transfer_progress> progress_throttle::add(std::uint64_t bytes, std::uint64_t total, clock::time_point now) {
    if (!started_) started_ = now;
    received_ += bytes;
    unsent_ += bytes;
    total_ = total;
    pending_ = true;
    if (last_sent_ && now - *last_sent_ < interval_) return std::nullopt;
    return take(now);
}

// Gives nothing when the last piece was already reported, so the end of a transfer sends no
// duplicate.
std::optional<transfer_progress> progress_throttle::flush(clock::time_point now) {
    if (!pending_) return std::nullopt;
    return take(now);
}

// Relies on add having set `started_`; flush keeps to this by testing `pending_`. The first report
// has no elapsed time, so its speed is 0 instead of a division by zero.
transfer_progress progress_throttle::take(clock::time_point now) {
    const auto elapsed = std::chrono::duration<double>(now - *started_).count();
    transfer_progress p{unsent_, received_, total_, elapsed > 0 ? static_cast<std::uint64_t>(received_ / elapsed) : 0};
    unsent_ = 0;
    pending_ = false;
    last_sent_ = now;
    return p;
}

fw::result<void> download(const download_request& request, const std::function<void(const transfer_progress&)>& on_progress,
                          const std::atomic<bool>& cancel) {
    auto file = download_staged(request, on_progress, cancel);
    if (!file) return std::unexpected(file.error());
    return file->commit();
}

fw::result<staged_file> download_staged(const download_request& request,
                                        const std::function<void(const transfer_progress&)>& on_progress,
                                        const std::atomic<bool>& cancel) {
    curl_ready();

    std::unique_ptr<CURL, easy_cleanup> curl(curl_easy_init());
    if (!curl) return fw::fail("download failed: could not start a transfer");
    std::unique_ptr<curl_slist, slist_cleanup> headers;
    for (const auto& [name, value] : request.headers) {
        // A line break would smuggle further headers or a second request.
        if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos)
            return fw::fail(fmt::format("download failed: invalid header {}", name));
        // The old list is released before the append, so reset finds nothing to free and simply
        // takes over the extended list.
        headers.reset(curl_slist_append(headers.release(), fmt::format("{}: {}", name, value).c_str()));
    }

    auto file = staged_file::create(request.target, request.mode, request.stage_folder);
    if (!file) return std::unexpected(file.error());
    transfer t{&*file, &request.tap, &on_progress, &cancel, curl.get(), progress_throttle{100ms}, std::nullopt,
               request.max_bytes};
    char error_text[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    configure(c, request.url, request.protocols, error_text);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // curl does not copy this list, so `headers` has to live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // Progress calls are off by default; without this line on_tick would never run and `cancel`
    // would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    // A stated length over the bound fails before any byte is written.
    if (request.max_bytes)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // Tested first, because curl's own code would only say that writing failed and hide the
        // disk error or the limit.
        if (t.write_error) return std::unexpected(*t.write_error);
        if (rc == CURLE_FILESIZE_EXCEEDED) return std::unexpected(too_large(request.max_bytes));
        if (rc == CURLE_ABORTED_BY_CALLBACK) return fw::fail("download cancelled");
        return std::unexpected(transfer_error(c, rc, error_text));
    }
    if (auto last = t.throttle.flush(progress_throttle::clock::now())) on_progress(*last);
    if (request.accept)
        if (auto accepted = request.accept(); !accepted) return std::unexpected(accepted.error());
    return std::move(*file);
}

fw::result<std::string> fetch_text(const std::string& url, const std::string& protocols, std::size_t max_bytes,
                                   std::chrono::seconds timeout) {
    curl_ready();
    std::unique_ptr<CURL, easy_cleanup> curl(curl_easy_init());
    if (!curl) return fw::fail("download failed: could not start a transfer");
    char error_text[CURL_ERROR_SIZE] = {};
    text_sink sink{{}, max_bytes};
    CURL* c = curl.get();
    configure(c, url, protocols, error_text);
    // Bounds the whole fetch, connecting included. File downloads have no such limit, only the one
    // on stalling.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_text);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
        if (rc == CURLE_WRITE_ERROR) return fw::fail(fmt::format("download failed: the answer is over {} bytes", max_bytes));
        return std::unexpected(transfer_error(c, rc, error_text));
    }
    return std::move(sink.body);
}

}  // namespace orv::plugins::upload
