// The process's start-up: plugins in their fixed order, the own command, the hooks,
// the generated context (built on its own thread), then the event loop.
#include <linux/close_range.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedded_assets.hpp"
#include "framework/builder.hpp"
#include "framework/platform.hpp"
#include "platform/gtk/make_platform.hpp"
#include "plugins/plugins.hpp"
#include "shell_app.hpp"

namespace orv {
namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct context_job {
    fw::asset_description assets;
    std::optional<fw::context> result;
    bool panicked = false;
};

void* build_context_thread(void* raw) {
    auto* job = static_cast<context_job*>(raw);
    pthread_setname_np(pthread_self(), "context-create");
    try {
        job->result = generate_context(std::move(job->assets));
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

// The context is one large value; building it gets a thread with a big stack,
// which start-up joins at once.
fw::context create_context(fw::asset_description assets) {
    context_job job{std::move(assets), std::nullopt, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fw::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    if (job.panicked || !job.result) fw::panic("the generated context panicked during creation");
    return std::move(*job.result);
}

// Runs `executable` in place of this process with `args`. Every descriptor is
// closed by the exec, the single-instance lock and socket among them, so the new
// process takes them over as a first instance. Returns only when the exec failed.
void restart_with(const std::filesystem::path& executable, const std::vector<std::string>& args) {
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    std::fprintf(stderr, "orvendal: restarting failed: %s\n", std::strerror(errno));
}

}  // namespace

[[noreturn]] void run() {
    // Read before anything can replace the file (an update): the path a restart runs.
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto restart = std::make_shared<std::atomic<bool>>(false);
    fw::builder builder;
    builder.plugin(init_single_instance(on_second_instance))
        .plugin(plugins::make_sql_plugin())
        .plugin(plugins::make_fs_plugin())
        .plugin(plugins::make_dialog_plugin())
        .plugin(plugins::make_upload_plugin())
        .plugin(plugins::make_notification_plugin())
        .plugin(plugins::make_opener_plugin())
        .plugin(plugins::make_updater_plugin())
        .plugin(plugins::make_process_plugin([restart] { *restart = true; }))
        // Our own addition after the nine: the page's tokens in the desktop's secret store.
        .plugin(plugins::make_secrets_plugin());
    // The framework's own commands (event, window, path, resources, ...): set up after
    // the application's plugins, so single instance decides before anything else.
    for (auto& core : plugins::make_core_plugins()) builder.plugin(std::move(core));
    builder.command("notify_message", notify_message_handler())
        .setup(setup_tray)
        .on_window_event(hide_on_close);

    fw::context ctx = create_context(embedded_assets());

    auto args = process_arguments();
    const auto original_args = args;
    apply_test_window_settings(args, ctx.config.windows);
    apply_test_update_settings(ctx.config.plugins["updater"]);
    ctx.development = development_build();
    apply_test_page_server(ctx.config.dev_url);
    const bool driven = std::ranges::find(args, std::string("--automation")) != args.end();
    if (driven && !automation_allowed())
        std::fputs("orvendal: --automation is only accepted by test builds; ignored\n", stderr);
    auto native = gtk::make_platform({.arguments = std::move(args), .automation = driven && automation_allowed()},
                                     ctx.config);

    auto built = builder.build(std::move(ctx), std::move(native));
    if (!built) fw::panic("building the application failed: " + built.error().message);
    const int code = (*built)->run([](fw::app&, const fw::run_event&) {});
    std::fflush(nullptr);
    if (*restart && !executable.empty()) restart_with(executable, original_args);
    std::_Exit(code);
}

}  // namespace orv
