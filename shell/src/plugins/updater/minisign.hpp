#pragma once
// Minisign signatures of update files, checked with libsodium: the key line and the
// signature line of minisign's text files, the file's BLAKE2b-512 hash streamed and
// signed with Ed25519 (the prehashed "ED" form only), and the global signature that
// covers the trusted comment. Nothing here touches the network or replaces a file.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "framework/error.hpp"

namespace orv::plugins::updater {

using key_id = std::array<std::uint8_t, 8>;

struct public_key {
    key_id id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct signature {
    key_id id{};
    std::array<std::uint8_t, crypto_sign_BYTES> file_signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// A minisign public-key file's text (an untrusted comment, then the key line), or
// the key line alone.
fw::result<public_key> parse_public_key(std::string_view text);
// The form the build setting carries: the Base64 of the public-key file's text.
fw::result<public_key> decode_public_key(std::string_view base64_of_file);

// A minisign signature file's text (four lines). A legacy signature, which signs
// the file itself rather than its hash, is refused: only the prehashed form lets a
// large file be checked while it streams.
fw::result<signature> parse_signature(std::string_view text);
fw::result<signature> decode_signature(std::string_view base64_of_file);

// The checks that need no file: the signature is by `key`, and its trusted comment
// is the one the key signed. Passing them makes `sig.trusted_comment` trustworthy.
fw::result<void> check_signer(const public_key& key, const signature& sig);

// The file's hash, fed as its bytes arrive.
class file_hash {
public:
    file_hash();
    void update(std::span<const std::uint8_t> bytes);
    // Whether the file signature of `sig` (by `key`) covers exactly the bytes fed.
    // Call once, after check_signer.
    fw::result<void> verify(const public_key& key, const signature& sig);

private:
    crypto_generichash_state state_{};
};

// check_signer, then the file read in fixed-size pieces (memory stays bounded
// whatever its size).
fw::result<void> verify_file(const std::filesystem::path& file, const public_key& key, const signature& sig);
// The same over an open file, read from its start whatever its position; `file`
// names it in errors.
fw::result<void> verify_fd(int fd, const std::filesystem::path& file, const public_key& key, const signature& sig);

}  // namespace orv::plugins::updater
