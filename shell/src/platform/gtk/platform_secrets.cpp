// The desktop's secret store (the Secret Service over D-Bus, through libsecret).
// Entries carry our own schema: {application: <identifier>, key: <name>}.
#include <libsecret/secret.h>

#include "gtk_platform.hpp"

namespace orv::gtk {
namespace {

// Store, lookup and clear must all pass this same schema to reach the same entry. The attribute
// with a null name ends the list. Under SECRET_SCHEMA_NONE the schema name is matched too, so
// renaming it would put entries already stored out of reach.
const SecretSchema* token_schema() {
    static const SecretSchema schema = {
        "com.orvendal.app.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Secret texts are wiped when freed.
using secret_text = std::unique_ptr<gchar, glib_free<secret_password_free>>;

// Takes over raw, so callers must not free it; a null raw still gives a message.
fw::error store_error(GError* raw) {
    gerr error{raw};
    return fw::error{std::string("the secret store is not available: ") + (error ? error->message : "unknown error")};
}

}  // namespace

fw::result<std::optional<std::string>> gtk_platform::secret_lookup(const std::string& key) {
    GError* raw = nullptr;
    secret_text found{secret_password_lookup_sync(token_schema(), nullptr, &raw, "application", config_.identifier.c_str(),
                                                  "key", key.c_str(), nullptr)};
    // The error is checked first because a null result without one means no entry matched, which
    // is a success with an empty optional.
    if (raw) return std::unexpected(store_error(raw));
    if (!found) return std::optional<std::string>{};
    return std::optional<std::string>{found.get()};
}

fw::result<void> gtk_platform::secret_store(const std::string& key, const std::string& value) {
    GError* raw = nullptr;
    // The label is only for people to read; entries are matched by application and key, so storing
    // a key again replaces its value.
    const std::string label = config_.product_name + " " + key;
    if (!secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &raw,
                                    "application", config_.identifier.c_str(), "key", key.c_str(), nullptr))
        return std::unexpected(store_error(raw));
    return {};
}

fw::result<void> gtk_platform::secret_clear(const std::string& key) {
    GError* raw = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &raw, "application", config_.identifier.c_str(), "key", key.c_str(),
                               nullptr);
    // Only the error counts: clearing a key that was never stored succeeds.
    if (raw) return std::unexpected(store_error(raw));
    return {};
}

}  // namespace orv::gtk
