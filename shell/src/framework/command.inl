#pragma once
// Template definitions of command.hpp (argument decoding).

#include <string>

namespace orv::fw {

namespace detail {
// The named argument, or null when absent (or when the arguments are not an object).
inline const json* find_arg(const request& r, std::string_view name) {
    if (!r.args.is_object()) return nullptr;
    auto it = r.args.find(std::string(name));
    return it == r.args.end() ? nullptr : &*it;
}

template <typename T>
result<T> decode_arg(const request& r, std::string_view name, const json& value) {
    try {
        return value.get<T>();
    } catch (const json::exception&) {
        return fail(errors::invalid_args(r.command, name,
                                         std::string("unexpected value of type ") + value.type_name()));
    }
}
}  // namespace detail

template <typename T>
result<T> arg(const request& r, std::string_view name) {
    const json* value = detail::find_arg(r, name);
    if (!value || value->is_null()) return fail(errors::invalid_args(r.command, name, "missing required key"));
    return detail::decode_arg<T>(r, name, *value);
}

template <typename T>
result<std::optional<T>> optional_arg(const request& r, std::string_view name) {
    const json* value = detail::find_arg(r, name);
    if (!value || value->is_null()) return std::optional<T>{};
    auto decoded = detail::decode_arg<T>(r, name, *value);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return std::optional<T>{std::move(*decoded)};
}

}  // namespace orv::fw
