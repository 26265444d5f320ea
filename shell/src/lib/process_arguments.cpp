/*
 * Rebuilds the argument list from the NUL-separated text the kernel exposes for this process; if
 * that can't be read, the list is empty.
 */
#include <fstream>
#include <iterator>

#include "shell_app.hpp"

namespace orv {

std::vector<std::string> process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < raw.size()) {
        // Empty arguments are kept: "a\0\0b\0" gives "a", "" and "b", and the final NUL adds no
        // extra entry.
        const auto end = raw.find('\0', start);
        out.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace orv
