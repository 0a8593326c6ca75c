// What a real DOS leaves where it promises nothing: bytes and register
// values from a seed, so that a run can be repeated exactly.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

namespace sim::cpu {

// SplitMix64: a fast generator whose every seed gives a different stream.
class Junk {
public:
    explicit Junk(uint64_t seed = 0) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t U32() {
        return static_cast<uint32_t>(Next() >> 32);
    }
    bool Bit() {
        return (Next() >> 63) != 0;
    }
    void Fill(uint8_t* bytes, size_t count) {
        size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const uint64_t v = Next();
            std::memcpy(bytes + i, &v, 8);
        }
        if (i < count) {
            const uint64_t v = Next();
            std::memcpy(bytes + i, &v, count - i);
        }
    }

private:
    uint64_t state_;
};

}  // namespace sim::cpu
