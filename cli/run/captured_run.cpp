/*
 * Runs the command with both output streams pointed at memory: the words become an argument
 * vector, RunScdetect writes into two memory files, and their text is copied into the result once
 * it has returned.
 */
#include "run/captured_run.h"

#include <cstdio>
#include <cstdlib>

namespace scdetect {

namespace {

// A FILE that collects what is written to it in memory.
class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryFile() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    std::FILE *get() const { return file_; }
    std::string Text() {
        // open_memstream brings data_ and size_ up to date on a flush or close, so they are read
        // after one.
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    // Declared ahead of file_ so that these initialisers run before open_memstream is given their
    // addresses.
    char *data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE *file_;
};

}  // namespace

CapturedRun RunScdetectCaptured(const std::vector<std::string> &args, const ProgressFn &progress,
                                const StopFn &stop) {
    CapturedRun run;
    MemoryFile out, err;
    if (!out.get() || !err.get()) {
        run.status = 1;
        run.messages = "scdetect: out of memory\n";
        return run;
    }
    std::vector<std::string> words{"scdetect"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    // Ends the vector as main's argv ends; the count passed leaves it out.
    argv.push_back(nullptr);
    RunStreams streams;
    streams.out = out.get();
    streams.err = err.get();
    streams.progress = progress;
    streams.stop = stop;
    run.status = RunScdetect(static_cast<int>(words.size()), argv.data(), streams);
    run.output = out.Text();
    run.messages = err.Text();
    return run;
}

}  // namespace scdetect
