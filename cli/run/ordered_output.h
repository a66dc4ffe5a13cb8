// Output of inputs processed in parallel, kept in command-line order: the
// first unfinished input writes through at once (so cuts stream), the others
// are held until every input before them is done. Also draws the progress
// line on standard error, clearing it before any other text and drawing it
// again after it.
#ifndef SCDETECT_ORDERED_OUTPUT_H
#define SCDETECT_ORDERED_OUTPUT_H

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scdetect {

class OrderedOutput {
public:
    OrderedOutput(std::FILE *out, std::FILE *err, std::size_t inputs)
        : out_(out), err_(err), pending_(inputs) {}

    // Text of input `input`, for standard error when `error`.
    void Write(std::size_t input, bool error, std::string_view text);
    // No more text will come for `input`.
    void Finish(std::size_t input);
    // Replaces the progress line (empty: clears it).
    void Progress(const std::string &line);
    // The errno of the first write to `out` that failed, or 0.
    int OutError() {
        std::lock_guard<std::mutex> lock(mutex_);
        return out_errno_;
    }

private:
    struct Pending {
        std::vector<std::pair<bool, std::string>> chunks;
        bool finished = false;
    };
    void Emit(bool error, std::string_view text);

    std::mutex mutex_;
    std::FILE *out_;
    std::FILE *err_;
    std::vector<Pending> pending_;
    std::size_t head_ = 0;
    std::string progress_;  // the line shown, empty when none
    int out_errno_ = 0;
};

}  // namespace scdetect

#endif  // SCDETECT_ORDERED_OUTPUT_H
