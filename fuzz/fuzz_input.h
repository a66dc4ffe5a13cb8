// Turns fuzz bytes into structured parameters. Reads from the front; once
// the bytes run out every read returns zero, so any input is a complete,
// well-defined sequence of decisions.
#ifndef SCD_FUZZ_FUZZ_INPUT_H
#define SCD_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, std::size_t size) : data_(data), left_(size) {}

    bool Empty() const { return left_ == 0; }
    std::size_t Left() const { return left_; }

    uint8_t U8() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }

    uint64_t U64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | U8();
        return v;
    }

    int64_t I64() { return static_cast<int64_t>(U64()); }

    // A value in [lo, hi]; one byte for narrow ranges, more as needed.
    int64_t Range(int64_t lo, int64_t hi) {
        const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
        uint64_t v = 0;
        for (uint64_t s = span; s != 0; s >>= 8) v = v << 8 | U8();
        if (span != UINT64_MAX) v %= span + 1;
        return static_cast<int64_t>(static_cast<uint64_t>(lo) + v);
    }

    bool Bit() { return U8() & 1; }

    // Copies up to n bytes; the rest of dst is zero-filled.
    void Bytes(uint8_t *dst, std::size_t n) {
        const std::size_t take = n < left_ ? n : left_;
        if (take) std::memcpy(dst, data_, take);
        if (n > take) std::memset(dst + take, 0, n - take);
        data_ += take;
        left_ -= take;
    }

private:
    const uint8_t *data_;
    std::size_t left_;
};

// A broken property: say which one and stop, so that libFuzzer records the
// input and the replay driver fails.
#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, \
                         #cond);                                                      \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

#endif  // SCD_FUZZ_FUZZ_INPUT_H
