/*
 * Fills 64 bits with one getrandom call; a failed or short call joins two 32-bit
 * std::random_device draws instead.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <random>

namespace tovix::platform {

std::uint64_t random_u64() {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace tovix::platform
