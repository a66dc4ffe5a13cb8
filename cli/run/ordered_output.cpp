/*
 * Puts the text of parallel inputs in order under one mutex. Text of input head_ passes straight
 * through Emit, and Write queues the rest. Finish moves head_ on and emits what was queued.
 */
#include "run/ordered_output.h"

#include <cerrno>

namespace scdetect {

void OrderedOutput::Write(std::size_t input, bool error, std::string_view text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input == head_)
        Emit(error, text);
    else
        pending_[input].chunks.emplace_back(error, std::string(text));
}

void OrderedOutput::Finish(std::size_t input) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[input].finished = true;
    // If input 1 finished first, Finish(0) emits its chunks, then those input 2 has so far, and
    // stops there if 2 is unfinished.
    while (head_ < pending_.size() && pending_[head_].finished) {
        if (++head_ == pending_.size()) break;
        for (const auto &[error, text] : pending_[head_].chunks) Emit(error, text);
        pending_[head_].chunks.clear();
    }
}

void OrderedOutput::Progress(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fputs("\r\033[K", err_);
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    progress_ = line;
}

void OrderedOutput::Emit(bool error, std::string_view text) {
    if (!progress_.empty()) std::fputs("\r\033[K", err_);
    std::FILE *stream = error ? err_ : out_;
    // Cleared so that an older errno is not reported as the cause.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    if ((std::fflush(stream) != 0 || !written) && stream == out_ && !out_errno_) out_errno_ = errno ? errno : EIO;
    // Drawn again at once below the text, not only at the next tick.
    if (!progress_.empty()) {
        std::fputs(progress_.c_str(), err_);
        std::fflush(err_);
    }
}

}  // namespace scdetect
