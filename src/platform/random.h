// Random numbers from the system's source, for names that must not be guessed or repeated
// (hidden partial files, the tray's identifier).
#pragma once

#include <cstdint>
#include <limits>

namespace tovix::platform {

// 64 random bits from the kernel (getrandom), or from std::random_device where that fails.
std::uint64_t random_u64();

// random_u64 as a uniform random bit generator, for the standard distributions.
struct SystemRandom {
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() const { return random_u64(); }
};

}  // namespace tovix::platform
