// Verifying an update's signature: a 150 MB file signed by minisign, read and hashed in
// fixed pieces, against reading the same file without hashing (the disk and page
// cache's own speed), measured in the same run. Prints the peak resident memory
// before and after, which stays flat whatever the file's size. Figures only.
//   orvendal-update-verify-bench [megabytes]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "plugins/updater/minisign.hpp"

namespace {

namespace up = orv::plugins::updater;
using clock_type = std::chrono::steady_clock;

// The process's highest resident size so far, which Linux gives in KiB. It never falls, so a rise
// between two calls means that memory use passed the earlier peak.
long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Reads in 1 MiB pieces and drops the data. Opening the file and allocating the buffer fall inside
// the measured time.
double read_only(const std::filesystem::path& file) {
    const auto start = clock_type::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 150;
    const auto dir = std::filesystem::temp_directory_path() / ("orvendal-verify-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "orvendal-9.9.9";
    {
        // The enclosing block closes the stream, which flushes the last bytes before minisign
        // reads the file.
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random{42};
        // 131072 values of 8 bytes make 1 MiB, so the loop count is the size in MiB. The fixed
        // seed gives the same contents on each run.
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t i = 0; i < megabytes; ++i) {
            for (auto& v : block) v = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string key_dir = std::string(orv::build::source_dir) + "/shell/tests/plugins/update_vectors";
    // No signature path is given, so minisign writes it beside the file with ".minisig" added,
    // where it is read back below.
    const std::string sign = "minisign -S -s '" + key_dir + "/test.key' -m '" + file.string() + "' -t 'version:9.9.9 file:orvendal-9.9.9' >/dev/null";
    if (std::system(sign.c_str()) != 0) {
        std::fprintf(stderr, "minisign could not sign the test file (is it installed?)\n");
        return 1;
    }
    const auto key = up::parse_public_key(read_text(key_dir + "/test.pub"));
    const auto sig = up::parse_signature(read_text(file.string() + ".minisig"));
    if (!key || !sig) return 1;

    read_only(file);  // warm the page cache, so both runs read from memory alike
    // Taken after the warm-up read, so that read's 1 MiB buffer is already in the first figure.
    const long before = peak_kib();
    // Starts above any real time, so the first run replaces it. The minimum of five leaves out
    // runs slowed by other work on the machine.
    double verify_s = 1e9, read_s = 1e9;
    for (int run = 0; run < 5; ++run) {
        // Each pass times a verification and then a plain read, so a change in machine load tends
        // to touch both figures.
        const auto start = clock_type::now();
        if (!up::verify_file(file, *key, *sig)) {
            std::fprintf(stderr, "the signature did not verify\n");
            return 1;
        }
        verify_s = std::min(verify_s, std::chrono::duration<double>(clock_type::now() - start).count());
        read_s = std::min(read_s, read_only(file));
    }
    const long after = peak_kib();
    std::filesystem::remove_all(dir);
    std::printf("update signature check of a %zu MB file (best of 5, file in the page cache):\n", megabytes);
    // For 150 MB, a best verification of 0.3 s prints 500 MB/s, a best read of 0.05 s prints 3000
    // MB/s, and the ratio is 6.00.
    std::printf("  verify (read + BLAKE2b-512 + Ed25519)  %8.0f MB/s\n", static_cast<double>(megabytes) / verify_s);
    std::printf("  read only                              %8.0f MB/s\n", static_cast<double>(megabytes) / read_s);
    std::printf("  verify / read time                     %8.2f\n", verify_s / read_s);
    std::printf("  peak resident memory before / after    %ld / %ld KiB\n", before, after);
    return 0;
}
