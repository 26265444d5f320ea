/*
 * Turns minisign text into keys and signatures and checks update bytes against them. The parse
 * functions take the text apart line by line; the decode functions first undo an outer Base64
 * layer and then call them. Verification has two halves: check_signer ties the signature and its
 * trusted comment to the key, and file_hash checks the digest of the file's bytes. verify_fd runs
 * both over an open descriptor, and verify_file opens a path for it. Failures come back as
 * fw::result errors, except that libsodium failing to start panics.
 */
#include "minisign.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "framework/unique_fd.hpp"
#include "plugins/common/file_io.hpp"

namespace orv::plugins::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::string_view prehashed = "ED";
constexpr std::string_view legacy = "Ed";
constexpr std::size_t hash_bytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

// sodium_init answers 1 when the library is already initialised, so only a negative value counts
// as failure.
void sodium_ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) fw::panic("libsodium could not start");
    });
}

std::string_view trim_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

// The views point into `text`, which must outlive them. Empty lines at the end are dropped, but
// one in the middle stays and counts, so it upsets the line counts the parsers insist on.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        out.push_back(trim_line(text.substr(0, nl)));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

fw::result<std::vector<std::uint8_t>> base64(std::string_view text, std::string_view what) {
    // Four characters carry three bytes, so this is always room enough: a 56-character key line
    // gets 45 bytes for its 42. With no ignore set and no end pointer, libsodium refuses stray
    // characters and trailing text.
    std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
    std::size_t n = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return fw::fail(std::string(what) + " is not valid Base64");
    out.resize(n);
    return out;
}

// Copies N bytes without a bounds check, so callers compare the size of `from` first.
template <std::size_t N>
void take(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from, std::size_t at) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

}  // namespace

fw::result<public_key> parse_public_key(std::string_view text) {
    sodium_ready();
    auto lines = lines_of(text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return fw::fail("the update key is not a minisign public key");
    auto raw = base64(lines.front(), "the update key");
    if (!raw) return std::unexpected(raw.error());
    // Two algorithm bytes, eight of key id and 32 of key make 42. The key is marked "Ed" even
    // though accepted signatures are marked "ED".
    if (raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || std::string_view(reinterpret_cast<const char*>(raw->data()), 2) != legacy)
        return fw::fail("the update key is not an Ed25519 minisign key");
    public_key k;
    take(k.id, *raw, 2);
    take(k.key, *raw, 10);
    return k;
}

fw::result<public_key> decode_public_key(std::string_view base64_of_file) {
    auto text = base64(base64_of_file, "the update key");
    if (!text) return std::unexpected(text.error());
    return parse_public_key({reinterpret_cast<const char*>(text->data()), text->size()});
}

fw::result<signature> parse_signature(std::string_view text) {
    sodium_ready();
    const auto lines = lines_of(text);
    // The order is fixed: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fw::fail("the update signature is not a minisign signature");
    auto raw = base64(lines[1], "the update signature");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + 8 + crypto_sign_BYTES) return fw::fail("the update signature has the wrong length");
    const std::string_view algorithm(reinterpret_cast<const char*>(raw->data()), 2);
    if (algorithm == legacy) return fw::fail("the update signature is a legacy one, which is not accepted");
    if (algorithm != prehashed) return fw::fail("the update signature uses an unknown algorithm");
    auto global = base64(lines[3], "the update signature's comment signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != crypto_sign_BYTES) return fw::fail("the update signature's comment signature has the wrong length");
    signature s;
    take(s.id, *raw, 2);
    take(s.file_signature, *raw, 10);
    // The prefix is cut off because the global signature covers only the text after it;
    // check_signer appends exactly this string.
    s.trusted_comment = lines[2].substr(trusted_prefix.size());
    take(s.global_signature, *global, 0);
    return s;
}

fw::result<signature> decode_signature(std::string_view base64_of_file) {
    auto text = base64(base64_of_file, "the update signature");
    if (!text) return std::unexpected(text.error());
    return parse_signature({reinterpret_cast<const char*>(text->data()), text->size()});
}

// The id comparison only gives a clearer error for a wrong key, since the id is not part of the
// signed bytes. The proof is the global signature, made over the 64 bytes of the file signature
// followed directly by the trusted comment.
fw::result<void> check_signer(const public_key& key, const signature& sig) {
    if (sig.id != key.id) return fw::fail("the update is signed with another key");
    std::vector<std::uint8_t> signed_part(sig.file_signature.begin(), sig.file_signature.end());
    signed_part.insert(signed_part.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_part.data(), signed_part.size(), key.key.data()) != 0)
        return fw::fail("the update signature's trusted comment does not verify");
    return {};
}

file_hash::file_hash() {
    sodium_ready();
    crypto_generichash_init(&state_, nullptr, 0, hash_bytes);
}

void file_hash::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

// Finalising ends the hash state, so no update or second verify may follow. The digest length must
// equal the one given to crypto_generichash_init.
fw::result<void> file_hash::verify(const public_key& key, const signature& sig) {
    std::array<std::uint8_t, hash_bytes> digest{};
    crypto_generichash_final(&state_, digest.data(), digest.size());
    if (crypto_sign_verify_detached(sig.file_signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return fw::fail("the update file does not match its signature");
    return {};
}

fw::result<void> verify_file(const std::filesystem::path& file, const public_key& key, const signature& sig) {
    fw::unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fw::fail(os_error("failed to open", file, errno));
    return verify_fd(fd.get(), file, key, sig);
}

fw::result<void> verify_fd(int fd, const std::filesystem::path& file, const public_key& key, const signature& sig) {
    // A signature by another key is refused before any of the file is read.
    if (auto signer = check_signer(key, sig); !signer) return signer;
    file_hash hash;
    std::vector<std::uint8_t> buffer(1 << 20);
    for (off_t offset = 0;;) {
        // pread takes its own offset, so a descriptor that was just written through is still
        // hashed from byte 0. An interrupted read is retried at the same offset, and a short read
        // hashes and advances by only the n bytes received.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fw::fail(os_error("failed to read", file, errno));
        if (n == 0) break;
        hash.update({buffer.data(), static_cast<std::size_t>(n)});
        offset += n;
    }
    return hash.verify(key, sig);
}

}  // namespace orv::plugins::updater
