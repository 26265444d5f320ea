/*
 * Hashes a byte string under a 128-bit key by mixing it, eight bytes at a time, into four 64-bit
 * words. The words are seeded from the key, take in the full blocks and then one closing block,
 * and yield the two result halves after separate finishing rounds. All state is local to the call,
 * so concurrent calls don't interfere. Constants and step order determine the output, so changing
 * either breaks lookups in tables already generated with it.
 */
#include "siphash.hpp"

#include <bit>
#include <cstring>

namespace orv::fw {
namespace {

struct sip_state {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
    void finalise_rounds() {
        for (int i = 0; i < 3; ++i) round();
    }
};

// Builds the value from the highest byte down, so the result is the same on any byte order and p
// needs no alignment; eight bytes must be readable.
std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    sip_state s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                k1 ^ 0x7465646279746573ULL};
    s.v1 ^= 0xee;  // 128-bit output variant
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    const std::size_t whole = n & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));
    // The closing block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below. For 11 bytes, whole is 8, bytes 8 to 10 fill bits 0 to 23 and the top byte is 11.
    // Empty input still compresses one zero block.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = 0; i < (n & 7); ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
    s.compress(last);
    s.v2 ^= 0xee;
    s.finalise_rounds();
    const std::uint64_t low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    // The high half continues from the state that produced low, so low has to be read first.
    s.v1 ^= 0xdd;
    s.finalise_rounds();
    const std::uint64_t high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
    return {low, high};
}

}  // namespace orv::fw
