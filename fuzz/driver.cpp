#include <fstream>
#include <string>

#include "fuzz/fuzzer.h"

// With KSR_FUZZ_SEEDS naming the corpus folder, the seeds are written there before libFuzzer reads it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* const folder = std::getenv("KSR_FUZZ_SEEDS");
    if (!folder) return 0;
    int number = 0;
    for (const ksr::Bytes& seed : ksr::fuzz::seeds()) {
        std::ofstream(folder + ("/seed-" + std::to_string(++number)), std::ios::binary) << ksr::textOf(seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ksr::fuzz::run({data, size});
    return 0;
}
