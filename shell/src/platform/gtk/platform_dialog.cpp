// The save dialog: the desktop's native file chooser (a portal where one runs),
// modal to the calling window, answering once through `done` on the main thread.
#include <string>

#include "gtk_platform.hpp"
#include "gtk_window.hpp"

namespace orv::gtk {
namespace {

using chosen_path = fw::result<std::optional<std::filesystem::path>>;

// Allocated for each dialog and owned by its "response" connection, whose destroy notify deletes
// it.
struct pending_save {
    std::function<void(chosen_path)> done;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer user) {
    auto* pending = static_cast<pending_save*>(user);
    // Taken out first, because destroying the dialog below can free `pending`. The emptied
    // function also makes a second response do nothing.
    auto done = std::exchange(pending->done, nullptr);
    std::optional<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        // A choice without a local path gives null and leaves `chosen` empty, which the caller
        // sees just as it sees a cancel.
        gstr file{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))};
        if (file) chosen = std::filesystem::path(file.get());
    }
    // The emission holds its own reference, so dropping ours here is safe; the
    // pending state goes with the dialog (destroy notify).
    gtk_native_dialog_destroy(dialog);
    g_object_unref(dialog);
    // Runs last and uses only locals, so the callback may safely open another dialog.
    if (done) done(std::move(chosen));
}

// An existing directory sets only the folder. "/data/a.txt" sets the folder "/data" and the name
// "a.txt", while the relative "docs/a.txt" sets just the name.
void apply_default_path(GtkFileChooser* chooser, const std::filesystem::path& path) {
    std::error_code ec;
    // With the error code overload, a path that is missing or cannot be read counts as no
    // directory and does not throw.
    if (path.is_absolute() && std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && path.is_absolute()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

}  // namespace

void gtk_platform::save_dialog(const fw::save_dialog_options& options, fw::window* parent,
                               std::function<void(chosen_path)> done) {
    GtkWindow* owner = nullptr;
    // The cast gives null for a null parent as well as for another kind of window; the dialog then
    // has no owner.
    if (auto* w = dynamic_cast<gtk_window*>(parent)) owner = w->native();
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, owner,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    // The one case where `done` is called before save_dialog returns, and the only one that passes
    // an error.
    if (!dialog) return done(fw::fail("the save dialog could not be created"));
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    if (options.default_path) apply_default_path(chooser, *options.default_path);
    for (const auto& f : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser sinks it
        gtk_file_filter_set_name(filter, f.name.c_str());
        // "png" becomes the pattern "*.png", while "*" stays as it is, since "*.*" would leave out
        // names without a dot.
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, (ext == "*" ? std::string("*") : "*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Connected before the dialog is shown, so no response can be missed. The reference from
    // creation stays with the dialog until on_save_response drops it.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), new pending_save{std::move(done)},
                          [](gpointer p, GClosure*) { delete static_cast<pending_save*>(p); }, GConnectFlags{});
    // Returns at once without a nested main loop; the answer comes later through on_save_response.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace orv::gtk
