#pragma once
// Standard Base64 (with padding) of a byte range: the bridge's byte answers and the
// page policy's script hashes are both written with it.

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <string>

namespace orv::fw {

inline std::string base64_encode(std::span<const std::uint8_t> data) {
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace orv::fw
