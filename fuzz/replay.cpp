// Replays inputs through a fuzz target without libFuzzer: every file named
// on the command line, over and over, for REPLAY_CALLS calls in all
// (default 200000), printing the resident set every 10,000 calls. Memory
// that grows here grows in the target and the console, not in libFuzzer's
// corpus. REPLAY_PROFILE=1 prints the live heap by allocating stack at the
// end. Built by: cmake --build build-fuzz --target fuzz_TARGET_replay
// Usage: build-fuzz/fuzz/fuzz_TARGET_replay FILE...
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
// The resident set and its parts, as /proc/self/status gives them (KB).
std::string resident()
{
    std::ifstream status("/proc/self/status");
    std::string line, out;
    while (std::getline(status, line))
        for (const char *key : {"VmRSS:", "RssAnon:", "RssFile:", "RssShmem:"})
            if (line.rfind(key, 0) == 0)
                out += std::string(key) + " " + std::to_string(std::atol(line.c_str() + std::string(key).size())) + " ";
    return out;
}
} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (inputs.empty()) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    const char *env = std::getenv("REPLAY_CALLS");
    const long calls = env ? std::atol(env) : 200000;
    for (long n = 0; n < calls; ++n) {
        const std::string &in = inputs[static_cast<size_t>(n) % inputs.size()];
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(in.data()), in.size());
        if ((n + 1) % 10000 == 0)
            fprintf(stderr, "%ld calls: %s(KB), heap in use %zu KB of %zu KB\n", n + 1, resident().c_str(),
                    __sanitizer_get_current_allocated_bytes() / 1024, __sanitizer_get_heap_size() / 1024);
    }
    // REPLAY_PROFILE=1: the live heap by allocating stack, largest first.
    if (std::getenv("REPLAY_PROFILE"))
        __sanitizer_print_memory_profile(90, 12);
    return 0;
}
