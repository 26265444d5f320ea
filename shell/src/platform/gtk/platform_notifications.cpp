// Desktop notifications through libnotify. libnotify delivers a notification's
// signals ("closed", actions) on the main context of the thread that first
// talked to the notification server, so one named thread owns everything
// libnotify does and runs its own loop; the per-notification worker threads
// hand their requests to it and block until their first response arrives.
#include <libnotify/notify.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "gtk_platform.hpp"

namespace orv::gtk {
namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";

// One notification's first response, filled on the owner thread, awaited by its worker.
struct pending {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<fw::result<fw::notification_response>> response;
    gobj<NotifyNotification> notification;  // owner thread only; dropped when closed

    void respond(fw::result<fw::notification_response> r) {
        {
            std::scoped_lock lock(mutex);
            if (response) return;  // later responses are not received
            response = std::move(r);
        }
        cv.notify_all();
    }
};

class shown final : public fw::shown_notification {
public:
    explicit shown(std::shared_ptr<pending> p) : pending_(std::move(p)) {}
    fw::result<fw::notification_response> wait() override {
        std::unique_lock lock(pending_->mutex);
        pending_->cv.wait(lock, [&] { return pending_->response.has_value(); });
        return *pending_->response;
    }

private:
    std::shared_ptr<pending> pending_;
};

class notifier {
public:
    static notifier& instance() {
        // Lives for the whole process: worker threads are detached and may outlast main.
        static notifier* n = new notifier();
        return *n;
    }

    // Runs `fn` on the owner thread and waits for its result.
    template <typename Fn>
    auto call(Fn fn) -> decltype(fn()) {
        using R = decltype(fn());
        struct job {
            Fn fn;
            std::optional<R> out;
            std::mutex m;
            std::condition_variable cv;
        } j{std::move(fn), std::nullopt, {}, {}};
        g_main_context_invoke(
            context_,
            +[](gpointer data) -> gboolean {
                auto* jb = static_cast<job*>(data);
                auto value = jb->fn();
                // Notify under the lock: the waiter owns `jb` and returns once it can lock.
                std::scoped_lock lock(jb->m);
                jb->out.emplace(std::move(value));
                jb->cv.notify_all();
                return G_SOURCE_REMOVE;
            },
            &j);
        std::unique_lock lock(j.m);
        j.cv.wait(lock, [&] { return j.out.has_value(); });
        return std::move(*j.out);
    }

    // Owner thread.
    fw::result<std::unique_ptr<fw::shown_notification>> show(const fw::notification_description& desc) {
        if (!ensure_init()) return fw::fail("the notification library failed to start");
        std::string body = desc.body;
        if (server_has("body-markup")) {
            gstr escaped{g_markup_escape_text(body.c_str(), -1)};
            body = escaped.get();
        }
        auto p = std::make_shared<pending>();
        p->notification.reset(notify_notification_new(desc.summary.c_str(), body.c_str(), nullptr));
        NotifyNotification* n = p->notification.get();
        if (desc.app_identity) notify_notification_set_app_name(n, desc.app_identity->c_str());
        if (desc.click_back)
            notify_notification_add_action(n, "default", "Open", on_action, new std::shared_ptr<pending>(p),
                                           [](gpointer d) { delete static_cast<std::shared_ptr<pending>*>(d); });
        g_signal_connect_data(
            n, "closed", G_CALLBACK(on_closed), new std::shared_ptr<pending>(p),
            [](gpointer d, GClosure*) { delete static_cast<std::shared_ptr<pending>*>(d); }, GConnectFlags{});

        GError* raw = nullptr;
        if (!notify_notification_show(n, &raw)) {
            gerr err{raw};
            p->notification.reset();
            return fw::fail(err ? err->message : "the notification server did not answer");
        }
        live_.insert(p);
        return std::make_unique<shown>(p);
    }

    // Owner thread.
    bool available() {
        if (!ensure_init()) return false;
        GList* caps = notify_get_server_caps();
        g_list_free_full(caps, g_free);
        return caps != nullptr;
    }

private:
    notifier() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        std::thread([&] {
            pthread_setname_np(pthread_self(), "notify-owner");
            g_main_context_push_thread_default(context_);
            // A server that leaves the bus never answers what it still shows:
            // release the threads waiting on it.
            watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, server_name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                      on_server_vanished, this, nullptr);
            {
                // Notify under the lock: once the constructor can take it, it returns and
                // `m` and `cv` are gone.
                std::scoped_lock lock(m);
                started = true;
                cv.notify_all();
            }
            g_main_loop_run(loop_);
        }).detach();
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }

    // The library's default identity is the program's name.
    static bool ensure_init() {
        if (notify_is_initted()) return true;
        const char* name = g_get_prgname();
        return notify_init(name && *name ? name : "orvendal");
    }

    bool server_has(const char* cap) {
        GList* caps = notify_get_server_caps();
        bool found = false;
        for (GList* l = caps; l; l = l->next)
            if (g_strcmp0(static_cast<const char*>(l->data), cap) == 0) found = true;
        g_list_free_full(caps, g_free);
        return found;
    }

    static void on_action(NotifyNotification*, char* action, gpointer data) {
        auto& p = *static_cast<std::shared_ptr<pending>*>(data);
        p->respond(g_strcmp0(action, "default") == 0 ? fw::notification_response::activated
                                                      : fw::notification_response::activated_with_argument);
    }

    static void on_closed(NotifyNotification*, gpointer data) {
        auto p = *static_cast<std::shared_ptr<pending>*>(data);
        p->respond(fw::notification_response::dismissed);
        instance().live_.erase(p);
        // Breaks the cycle notification -> handlers -> pending -> notification;
        // the emission holds its own reference until it returns.
        p->notification.reset();
    }

    static void on_server_vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto live = std::exchange(static_cast<notifier*>(self)->live_, {});
        for (const auto& p : live) {
            p->respond(fw::fail("the notification server went away"));
            p->notification.reset();
        }
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    guint watch_ = 0;
    std::set<std::shared_ptr<pending>> live_;  // owner thread only
};

}  // namespace

fw::result<std::unique_ptr<fw::shown_notification>> gtk_platform::show_notification(const fw::notification_description& desc) {
    auto& n = notifier::instance();
    return n.call([&] { return n.show(desc); });
}

bool gtk_platform::notifications_available() {
    auto& n = notifier::instance();
    return n.call([&] { return n.available(); });
}

}  // namespace orv::gtk
