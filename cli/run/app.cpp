/*
 * Runs the command line tool from arguments to exit status. Options are parsed, checked and turned
 * into settings first; then a given scene list is read and directories and temporary output files
 * are made, so that a bad name fails before any analysis. Worker threads take inputs by index and
 * write through an ordered output that is told which input each text belongs to, while a progress
 * thread reads their atomic counters. One failed input marks the whole run as failed, which
 * decides both the exit status and whether output files that already exist are replaced.
 */
#include "run/app.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <CLI/CLI.hpp>

#include "ffmpeg/split.h"
#include "input/ffmpeg_source.h"
#include "input/frame_source.h"
#include "input/option_values.h"
#include "output/replaced_file.h"
#include "report/exports.h"
#include "report/html_report.h"
#include "report/printf.h"
#include "report/report.h"
#include "report/scene_images.h"
#include "report/scene_list_reader.h"
#include "report/timecode.h"
#include "run/analyze.h"
#include "run/ordered_output.h"
#include "run/progress.h"
#include "scd.h"
#include "scd_analysis.h"

namespace scdetect {

namespace {

constexpr int kUsageError = 2;
constexpr int kInputError = 1;

// The command line as parsed; nothing changes it afterwards.
struct Options {
    // Strings stay empty when their option is not given. An option given with an empty value looks
    // the same here, and `given` is what tells the two apart.
    std::vector<std::string> inputs;
    std::string raw, fps, output, thumbnails, stats, min_scene_len, split;
    std::string images, image_format = "jpeg", image_name = "$INPUT-$SCENE-$N";
    int num_images = 3;
    int32_t image_width = 0, image_height = 0;
    bool split_exact = false;
    bool no_audio = false;
    std::string split_codec, split_preset, split_args;
    // Outside the 0 to 63 the option accepts, so -1 can stand for "not given".
    int split_crf = -1;
    std::string format = "table";
    bool raw_reports = false;
    float min_confidence = scd::analysis::DefaultOptions().min_confidence;
    bool quiet = false;
    int jobs = 1;
    bool container_times = false;
    bool fast = false;
    std::string start, end, duration;
    std::string scenes;  // --scenes FILE: the scene list to use instead of analysing
    std::string html;  // --html FILE
    std::set<std::string> given;  // long names ("--output") of the options given, even if empty

    bool Given(const std::string &name) const { return given.count(name) != 0; }
};

// What the options mean for the run: worked out once from them, by
// CheckOptions.
struct RunSettings {
    InputSettings input;  // path set per input
    std::optional<TimeRange> range;
    scd::analysis::Options analysis = scd::analysis::DefaultOptions();
    Format format = Format::kTable;
    std::optional<ExportFormat> export_format;  // -f edl, ...: the scene list in that format
    // Empty when no images are wanted. `image_names` is then empty as well, so it may be indexed
    // only after testing this.
    std::optional<SceneImageOptions> images;  // --images, or --thumbnails
    std::vector<std::string> image_names;  // each input's $INPUT, with --images
};

// Names in messages and on the progress line, with control characters
// escaped so that no name can make lines of its own.
std::string DisplayName(const std::string &path) { return path == "-" ? "standard input" : ShownName(path); }

// Returns the exit status, so that a caller can print the message and leave in one statement.
int Usage(std::FILE *err, const std::string &message) {
    std::fprintf(err, "scdetect: %s (see scdetect --help)\n", message.c_str());
    return kUsageError;
}

// Thumbnail file names start with the input's name without directory and
// extension.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` itself is
    // not replaced again. `from` must not be empty: it would match at every position and the loop
    // would not end.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// "dir/movie.mkv" gives "movie". A path that ends in a slash has no file name, hence the fallback
// "input", so that names built from the stem never start empty.
std::string Stem(const std::string &path) {
    if (path == "-") return "stdin";
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.empty() ? "input" : stem;
}

// "15" frames or "0.6s" seconds; 0 turns the minimum off.
bool ParseSceneLength(const std::string &text, scd::analysis::Options *analysis, std::string *error) {
    // "15" has no suffix and sets min_scene_frames to 15; "0.6s" is read as 0.6 and sets
    // min_scene_us to 600000.
    const bool seconds = !text.empty() && text.back() == 's';
    const std::string number = seconds ? text.substr(0, text.size() - 1) : text;
    // Zero is taken out first because the rate parser accepts positive numbers only. Both "0" and
    // "0s" leave the analysis options as they are.
    if (number == "0") return true;
    std::string why;
    const auto value = ParseFrameRate(number, &why);  // an exact positive decimal or fraction
    // A frame count has to be whole, so "12.5" is refused here while "12.5s" passes.
    if (!value || (!seconds && value->den != 1)) {
        *error = "invalid scene length '" + text + "' (expected frames, e.g. 15, or seconds, e.g. 0.6s)";
        return false;
    }
    // Adding half the denominator rounds to the nearest microsecond: 2/3 of a second becomes
    // (2000000 + 1) / 3 = 666667.
    if (seconds)
        analysis->min_scene_us = (value->num * 1000000 + value->den / 2) / value->den;
    else
        analysis->min_scene_frames = value->num;
    return true;
}

// The library's own check of the analysis options, with the tool's name
// of the option in front.
std::string LibraryCheck(const scd::analysis::Options &analysis) {
    // Starts from the library's defaults, so that fields not copied below hold valid values and
    // cannot be what the check complains about.
    ScdAnalysisOptions checked;
    ScdAnalysisDefaultOptions(&checked);
    checked.min_confidence = analysis.min_confidence;
    checked.min_scene_frames = analysis.min_scene_frames;
    checked.min_scene_us = analysis.min_scene_us;
    checked.raw_reports = analysis.raw_reports;
    char message[160];
    const int32_t bad = ScdAnalysisCheckOptions(&checked, message, sizeof message);
    // A negative result means that no option was refused. Otherwise it identifies the option, and
    // the two minimum lengths, in frames and in microseconds, share the flag --min-scene-len.
    if (bad < 0) return "";
    const char *flag = bad == SCD_ANALYSIS_MIN_CONFIDENCE ? "--min-confidence"
                       : bad == SCD_ANALYSIS_RAW_REPORTS  ? "--raw-reports"
                                                          : "--min-scene-len";
    return std::string(flag) + ": " + message;
}

// State shared by the workers and the progress thread. The vectors get one element per input in
// the constructor and keep that size, so each worker can write its own elements without a lock.
// The references must outlive this object.
struct Run {
    const Options &options;
    const RunSettings &settings;
    const std::optional<ReadScenes> &read_scenes;  // with --scenes
    OrderedOutput &output;
    OrderedOutput *stats;  // null without --stats
    // Analyze adds to these through a pointer to the element, so the vector must not be resized
    // during a run.
    std::vector<std::atomic<int64_t>> frames;
    std::vector<std::atomic<int64_t>> lengths;  // -2 not opened yet, -1 unknown
    std::vector<std::atomic<bool>> finished;
    // Set by any input's failure and not reset, since the final exit status covers the whole run.
    std::atomic<bool> failed{false};
    std::function<bool()> stop;  // from RunStreams
    // Shared by all inputs, so that a stop seen by one also ends the others and keeps waiting ones
    // from starting.
    std::atomic<bool> stopped{false};
    std::vector<HtmlInput> html;  // per input, with --html

    Run(const Options &o, const RunSettings &s, const std::optional<ReadScenes> &scenes, OrderedOutput &out,
        OrderedOutput *stats_out)
        : options(o), settings(s), read_scenes(scenes), output(out), stats(stats_out),
          frames(o.inputs.size()), lengths(o.inputs.size()), finished(o.inputs.size()),
          html(o.html.empty() ? 0 : o.inputs.size()) {
        // Any negative length counts as unknown in Counts. Left at 0, an input not yet opened
        // would make the total look complete.
        for (auto &l : lengths) l = -2;
    }

    // An input skipped after a stop is still marked finished, and Counts then takes its length as
    // the 0 frames that were read of it.
    void Process(std::size_t i) {
        if (!stopped) ProcessInput(i);
        finished[i] = true;
    }

    void ProcessInput(std::size_t i) {
        const std::string &path = options.inputs[i];
        // The flag in OrderedOutput::Write picks the stream: false for report text, true for
        // messages on standard error.
        const TextSink out = [this, i](std::string_view text) { output.Write(i, false, text); };
        // Records the failure but does not leave ProcessInput, so the steps after a call decide
        // for themselves whether they still run.
        const auto fail = [&](const std::string &why) {
            output.Write(i, true, "scdetect: " + DisplayName(path) + ": " + ShownName(why) + "\n");
            failed = true;
        };
        std::unique_ptr<ReportWriter> writer = MakeReportWriter(settings.format);
        InputSettings this_input = settings.input;
        this_input.path = path;
        // Stays an empty function when the caller gave none, which Analyze tests for before
        // asking.
        std::function<bool()> stop_here;
        // Once `stopped` is seen as true the caller's function is not asked again. With several
        // jobs it can be called from several threads at once.
        if (stop) stop_here = [this] { return stopped || (stopped = stop()); };
        this_input.interrupted = stop_here;
        std::string error;
        std::unique_ptr<FrameSource> source = OpenFrameSource(this_input, &error);
        if (!source) {
            // Replaces the "not opened yet" mark, so that an input that cannot be opened does not
            // keep the total unknown.
            lengths[i] = 0;
            writer->InputFailed(out, i, path, error);
            fail(error);
            return;
        }
        // With a range the hint is cut down to the frames inside it, because frames dropped before
        // the range are not counted as done.
        lengths[i] = settings.range ? FramesInRange(*settings.range, source->FrameCountHint())
                                    : source->FrameCountHint();
        AnalyzeOptions analyze;
        analyze.analysis = settings.analysis;
        // Lives as long as the Analyze call below, which holds only its address.
        const TextSink stats_out = [this, i](std::string_view text) { stats->Write(i, false, text); };
        if (stats) {
            analyze.stats = &stats_out;
            analyze.stats_input = path;
        }
        analyze.frames_done = &frames[i];
        if (!options.html.empty()) analyze.changes = &html[i].change;
        analyze.range = settings.range;
        analyze.stop = stop_here;
        const FrameSize size = source->size();
        writer->InputStart(out, i, path, size.width, size.height);
        // Both ways produce the same InputEnd, so the exports, pieces, images and page below do
        // not care where the scenes came from. With a scene list no cut or flash is passed to the
        // writer one by one; it sees only the finished list.
        const InputEnd end = read_scenes ? FromSceneList(*read_scenes, *source) : Analyze(*source, analyze, *writer, out);
        source.reset();  // before any second reading
        writer->InputEnd(out, end);
        // Reported after the writer has closed the input, so the report still holds what was found
        // before the error.
        if (!end.error.empty()) fail(end.error);
        // An export is made of a partly read input as long as one frame was read. Pieces and
        // images need an input without errors, since they read it a second time.
        if (settings.export_format && end.frames > 0) Export(*settings.export_format, path, size, end, out, fail);
        if (!options.split.empty() && end.error.empty()) Split(path, end, fail);
        if (settings.images && end.error.empty() &&
            !WriteSceneImages(this_input, settings.image_names[i], end.scenes, *settings.images, &error))
            fail("--images: " + error);
        // The page gets an entry even after an error in reading. Thumbnails are left out for
        // standard input, which cannot be read again, and when there are no scenes.
        if (!options.html.empty()) {
            HtmlInput &page = html[i];
            page.name = path;
            page.width = size.width;
            page.height = size.height;
            page.end = end;
            if (path != "-" && !end.scenes.empty() && !Thumbnails(this_input, end.scenes, &page.thumbnails, &error))
                fail("--html: " + error);
        }
    }

    // The middle frame of each scene (its first is often still dark after a
    // fade), small, as data: URIs: written to a scratch directory by the
    // image writer and read back.
    static bool Thumbnails(const InputSettings &input, const std::vector<Scene> &scenes,
                           std::vector<std::string> *uris, std::string *error) {
        // mkdtemp replaces the six X characters in place with the name it made, so `dir` must be a
        // writable string and holds the real path afterwards.
        std::string dir = (std::filesystem::temp_directory_path() / "scdetect-html-XXXXXX").string();
        if (!mkdtemp(dir.data())) {
            *error = std::string("scratch directory: ") + std::strerror(errno);
            return false;
        }
        SceneImageOptions images;
        images.dir = dir;
        images.count = 3;  // first, middle, last
        images.image.format = ImageFormat::kJpeg;
        images.image.width = 240;
        const bool written = WriteSceneImages(input, "t", scenes, images, error);
        for (std::size_t k = 0; written && k < scenes.size(); ++k) {
            char name[32];
            // Rebuilds the name that the image writer gave the second of the three pictures: scene
            // 12 is "/t-0012-02.jpg". The prefix "t", the four digits and the "02" must agree with
            // the WriteSceneImages call above.
            std::snprintf(name, sizeof name, "/t-%04lld-02.jpg", static_cast<long long>(scenes[k].number));
            std::FILE *file = std::fopen((dir + name).c_str(), "rb");
            std::string bytes;
            if (file) {
                char buffer[65536];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
                std::fclose(file);
            }
            // A picture that could not be read adds an empty string, so that entry k still belongs
            // to scene k. When writing the images failed, the loop does not run and the list stays
            // empty.
            uris->push_back(bytes.empty() ? std::string() : DataUri("image/jpeg", bytes));
        }
        // The directory is removed whether or not the images were written. The error code takes up
        // a failed removal, which does not change the result.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return written;
    }

    // The scenes of --scenes FILE on this input: times from the list when it
    // has them, else from the frame indices at the input's nominal rate.
    static InputEnd FromSceneList(const ReadScenes &read, const FrameSource &source) {
        // Builds what Analyze would return from a list read earlier. The source is asked only for
        // its rate and timeline offset; no frame is read.
        InputEnd end;
        end.rate = source.NominalRate();
        end.timeline_offset_us = source.TimelineOffsetUs();
        const auto time = [&](int64_t frame) -> std::optional<int64_t> {
            return end.rate ? FrameTimeUs(frame, *end.rate) : std::nullopt;
        };
        for (Scene s : read.scenes) {
            if (!read.has_times) {
                // A scene ends where the frame after its last one starts: frames 0 to 49 at 25 fps
                // end at the time of frame 50, two seconds.
                const auto start = time(s.first_frame), stop = time(s.last_frame + 1);
                if (!start || !stop) {
                    end.error = "--scenes: the frame rate is not known, and the list gives no times";
                    // Drops the scenes already converted, so that an error never comes with half a
                    // list. The frame count is still 0 here, which also keeps Export from running.
                    end.scenes.clear();
                    return end;
                }
                s.start_us = *start;
                s.end_us = *stop;
            }
            // The first scene starts with the input and not with a cut, so three scenes count as
            // two cuts.
            if (s.number > 1) {
                ++end.cuts;
                end.fades += s.transition == "fade";
                end.dissolves += s.transition == "dissolve";
            }
            end.scenes.push_back(s);
        }
        // Spans the list from its first frame to its last: 100 to 349 makes 250 frames. front()
        // and back() need at least one scene in the list.
        end.frames = end.scenes.back().last_frame + 1 - end.scenes.front().first_frame;
        return end;
    }

    // The scenes as far as the input was read, even when it ended early.
    template <typename Fail>
    static void Export(ExportFormat format, const std::string &path, FrameSize size, const InputEnd &end,
                       const TextSink &out, const Fail &fail) {
        SceneList list;
        list.width = size.width;
        list.height = size.height;
        list.input = path;
        list.url = FileUrl(path, IsFfmpegUrl(path));
        // An unknown rate goes on as 0/1, a value that SmpteTimecode and FrameSeconds both answer
        // with nothing.
        list.rate = end.rate.value_or(Rational{0, 1});
        list.frame_count = end.frames;
        list.timeline_offset_us = end.timeline_offset_us;
        list.scenes = end.scenes;
        std::string why;
        if (const auto text = ExportText(format, list, &why))
            out(*text);
        else
            fail(why);
    }

    // The pieces, and beside them a CSV of where each landed in the input.
    template <typename Fail>
    void Split(const std::string &path, const InputEnd &end, const Fail &fail) {
        // Reads the input file again through SplitScenes, with nothing shared with the analysis
        // but the scene boundaries.
        SplitOptions split;
        split.dir = options.split;
        split.stem = Stem(path);
        split.exact = options.split_exact;
        split.video_only = options.no_audio;
        split.encoder = options.split_codec;
        split.crf = options.split_crf;
        split.preset = options.split_preset;
        split.args = options.split_args;
        std::vector<int64_t> starts;
        for (const Scene &s : end.scenes) starts.push_back(s.first_frame);
        std::vector<SplitPiece> pieces;
        std::string why;
        // One past the last frame, so the last piece ends with its scene: a last frame of 349
        // gives 350. Without scenes it is 0.
        const int64_t end_frame = end.scenes.empty() ? 0 : end.scenes.back().last_frame + 1;
        if (!SplitScenes(path, starts, end_frame, split, &pieces, &why)) return fail("--split: " + why);
        std::string csv = "piece,file,scene,first_frame,frames,start\n";
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const SplitPiece &p = pieces[k];
            // Pieces count from 1 in the list. Each row has its own scene column, so a reader need
            // not assume that piece and scene numbers agree.
            csv += std::to_string(k + 1) + "," + CsvField(std::filesystem::path(p.path).filename().string()) + "," +
                   std::to_string(p.scene) + "," + std::to_string(p.first_frame) + "," +
                   std::to_string(p.frames) + "," + Seconds(p.start_us - end.timeline_offset_us) + "\n";
        }
        const std::string list = options.split + "/" + split.stem + "-pieces.csv";
        std::unique_ptr<ReplacedFile> file = ReplacedFile::Create(list, ReplacedFile::Name::kInDirectory, &why);
        if (file) std::fputs(csv.c_str(), file->file());
        // When Create failed, `why` already holds its reason and Commit is not called. Otherwise
        // Commit fills it in, so one message serves both cases.
        if (!file || !file->Commit(&why)) fail(list + ": " + why);
    }

    // Frames read so far, and the total of all inputs (-1 while unknown). A
    // finished input counts what was read of it, so that a finished run is
    // at its total whether or not its length was known.
    std::pair<int64_t, int64_t> Counts() const {
        // With hints of 100 and 200 frames, a first input that finished after 90 brings the total
        // from 300 to 290. A single unknown length turns the total into -1, while `done` stays
        // exact.
        int64_t done = 0, total = 0;
        bool known = true;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int64_t read = frames[i].load(std::memory_order_relaxed);
            done += read;
            // Relaxed loads are enough because the numbers are only displayed; the counters may be
            // a few frames apart from each other.
            const int64_t l = finished[i].load(std::memory_order_relaxed) ? read : lengths[i].load(std::memory_order_relaxed);
            if (l < 0) known = false;
            total += l;
        }
        return {done, known ? total : -1};
    }

    std::string Progress(double seconds) const {
        // Takes a copy of the counters first, so the line is laid out from values that no longer
        // change.
        std::vector<InputProgress> inputs(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            inputs[i].name = DisplayName(options.inputs[i]);
            inputs[i].frames = frames[i].load(std::memory_order_relaxed);
            inputs[i].length = lengths[i].load(std::memory_order_relaxed);
            inputs[i].finished = finished[i].load(std::memory_order_relaxed);
        }
        return ProgressLine(inputs, seconds);
    }
};

// Redraws the progress line a few times a second until stopped.
class ProgressThread {
public:
    // Starts the thread at once. `run` is kept by reference and must outlive this object.
    ProgressThread(const Run &run, ProgressFn report)
        : run_(run), report_(std::move(report)), thread_([this] { Loop(); }) {}
    ~ProgressThread() {
        {
            // The flag changes under the mutex, so the loop cannot miss it between testing the
            // flag and going to sleep. Taking the lock also waits for a report that is being made.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
        // The thread has been joined, so `shown_` can be read without the lock. An empty line
        // clears the last one drawn.
        if (shown_) run_.output.Progress("");
        // A last call with the final counts, which also gives the caller one report for a run that
        // ended before the first half second.
        if (report_) {
            const auto [done, total] = run_.Counts();
            report_(done, total);
        }
    }

private:
    void Loop() {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        // Short runs finish before the first line would flicker.
        auto next = start + std::chrono::milliseconds(500);
        // Returns false when the time is reached and the line is due, true as soon as the
        // destructor asks for the end, so a finished run does not wait out the interval.
        while (!wake_.wait_until(lock, next, [this] { return stop_; })) {
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            if (report_) {
                const auto [done, total] = run_.Counts();
                report_(done, total);
            } else {
                run_.output.Progress(run_.Progress(elapsed.count()));
                shown_ = true;
            }
            // Counted from the previous due time and not from now, so time spent drawing does not
            // add up. After a slow report the next wait returns at once.
            next += std::chrono::milliseconds(250);
        }
    }

    const Run &run_;
    const ProgressFn report_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool shown_ = false;
    // Must stay the last member: members are initialised in the order declared, and the thread
    // uses the mutex, the condition and both flags as soon as it starts.
    std::thread thread_;
};

// What the page shows of the run: how it was started and what that meant.
std::vector<std::pair<std::string, std::string>> PageSettings(int argc, char **argv, const Options &o) {
    std::string command;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = i == 0 ? std::string("scdetect") : argv[i];
        // Arguments made of these characters are shown as typed; others, the empty one included,
        // go in single quotes so that the command can be pasted into a shell. A quote inside
        // closes, escapes and reopens: it's becomes 'it'\''s'.
        const bool plain = !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                 "0123456789-_=./:,+%@") == std::string::npos;
        command += (i ? " " : "") + (plain ? arg : "'" + ReplaceAll(arg, "'", "'\\''") + "'");
    }
    return {
        {"command", command},
        {"version", "scdetect " SCDETECT_VERSION},
        {"min-confidence", Printf("%g", static_cast<double>(o.min_confidence))},
        {"min-scene-len", o.min_scene_len.empty() ? "0" : o.min_scene_len},
        {"raw-reports", o.raw_reports ? "yes" : "no"},
        {"start", o.start.empty() ? "-" : o.start},
        {"end", o.end.empty() ? "-" : o.end},
        {"duration", o.duration.empty() ? "-" : o.duration},
        {"container-times", o.container_times ? "yes" : "no"},
        {"scenes", o.scenes.empty() ? "analysed" : "from " + o.scenes},
    };
}

// The tool's options, with their help, into `o`.
void DeclareOptions(CLI::App &app, Options &o) {
    app.footer(
        "Examples:\n"
        "  scdetect movie.mkv                                  cuts and scenes as a table\n"
        "  scdetect -f json -o cuts.json movie.mkv             the same as JSON, in a file\n"
        "  scdetect --start 00:10:00 --duration 60 movie.mkv   one minute, from the tenth\n"
        "  ffmpeg -i in.mkv -f yuv4mpegpipe - | scdetect -     from a pipe\n"
        "  scdetect https://example.com/clip.mp4               a URL: any protocol FFmpeg has\n"
        "  scdetect 'frame_%05d.png'                           an image sequence\n"
        "  scdetect -j 4 -q *.mp4                              four files at a time\n"
        "\n"
        "Exit status: 0 every input read to its end; 1 an input could not be opened or\n"
        "read, or an output not written; 2 wrong usage.");
    // CLI11 keeps references to these fields and fills them during the parse, so `o` has to stay
    // in place until that is done.
    app.add_option("INPUT", o.inputs, "Inputs, processed one detector each")->required();
    app.add_option("--raw", o.raw, "Inputs are raw 8-bit gray frames of this size")
        ->type_name("WIDTHxHEIGHT");
    app.add_option("--fps", o.fps, "Frame rate of raw frames: 25, 29.97 (30000/1001), 24000/1001")
        ->type_name("RATE");
    // CheckReportFormat takes any name that is neither an export, csv nor json as the table, so it
    // relies on this list to refuse unknown names.
    app.add_option("-f,--format", o.format,
                   "Report format: table (default), csv or json; or the scene list of one INPUT as "
                   "edl, scenes-csv, chapters (FFmetadata), mkv-chapters, qpfile, otio or xmeml (Final Cut Pro XML)")
        ->check(CLI::IsMember({"table", "csv", "json", "edl", "scenes-csv", "chapters", "mkv-chapters", "qpfile",
                               "otio", "xmeml"}))
        ->type_name("FORMAT");
    app.add_option("-o,--output", o.output, "Write the report to FILE instead of standard output")
        ->type_name("FILE");
    // The default shown in the help is the field's value at this point, which comes from the
    // analysis library's own defaults.
    app.add_option("--min-confidence", o.min_confidence,
                   "Detector reports below this confidence are not boundaries")
        ->type_name("X")
        ->capture_default_str();
    app.add_option("--min-scene-len", o.min_scene_len,
                   "Drop boundaries that would make a scene shorter than N frames, or Ns seconds "
                   "(default 0: none)")
        ->type_name("N[s]");
    // Both spellings set the same field, and both long names enter `given` when either is used.
    app.add_flag("--raw-reports,--keep-flashes", o.raw_reports,
                 "Report exactly what the detector reports, each report a cut: nothing merged, "
                 "dropped or added");
    app.add_option("--stats", o.stats,
                   "Write one CSV row per frame to FILE: the statistics the analysis used and what "
                   "it decided")
        ->type_name("FILE");
    app.add_option("--html", o.html,
                   "Write a page to look at to FILE: the scenes as thumbnails with their times, the change "
                   "per frame with every event marked, the settings (self-contained)")
        ->type_name("FILE");
    app.add_option("--images", o.images,
                   "Write images of each scene into DIR (a second reading of each input, which must be a file)")
        ->type_name("DIR");
    app.add_option("--num-images", o.num_images,
                   "Images per scene, spread evenly from its first frame to its last (default 3: first, middle, last)")
        ->check(CLI::Range(1, 100))
        ->type_name("N");
    app.add_option("--image-format", o.image_format, "Image format: jpeg (default), png or webp")
        ->type_name("FORMAT");
    // Zero is outside the range, so a width or height of 0 in the options can only mean that it
    // was not given.
    app.add_option("--image-width", o.image_width, "Image width in pixels (with no height, the aspect ratio is kept)")
        ->check(CLI::Range(1, 32768))
        ->type_name("W");
    app.add_option("--image-height", o.image_height, "Image height in pixels (with no width, the aspect ratio is kept)")
        ->check(CLI::Range(1, 32768))
        ->type_name("H");
    app.add_option("--image-name", o.image_name,
                   "Image file names without extension: $INPUT, $SCENE (0001) and $N (01) are replaced "
                   "(default '$INPUT-$SCENE-$N')")
        ->type_name("TEMPLATE");
    app.add_option("--thumbnails", o.thumbnails,
                   "The first frame of each scene as a PNG into DIR: --images DIR --num-images 1 --image-format png")
        ->type_name("DIR");
    app.add_option("--split", o.split,
                   "Write each scene to its own file in DIR, its video packets copied: pieces start at "
                   "the first keyframe of their scene (DIR/<name>-pieces.csv says where)")
        ->type_name("DIR");
    app.add_flag("--split-exact", o.split_exact,
                 "With --split, re-encode the pieces so that each starts at its scene's first frame");
    app.add_flag("--no-audio", o.no_audio, "With --split, pieces of video only (no audio or subtitle streams)");
    app.add_option("--split-codec", o.split_codec,
                   "With --split-exact, the video encoder (libx264 when there, else mpeg4; e.g. libx265, libvpx-vp9)")
        ->type_name("ENCODER");
    app.add_option("--split-crf", o.split_crf, "With --split-exact, the encoder's constant rate factor")
        ->check(CLI::Range(0, 63))
        ->type_name("N");
    app.add_option("--split-preset", o.split_preset, "With --split-exact, the encoder's preset (e.g. veryfast, slow)")
        ->type_name("NAME");
    app.add_option("--split-args", o.split_args,
                   "With --split-exact, more encoder options as '-name value' pairs (e.g. '-tune film -g 48')")
        ->type_name("ARGS");
    app.add_option("--scenes", o.scenes,
                   "Take the scenes from FILE (a JSON or CSV report of this tool, or a scene list CSV) "
                   "instead of analysing the input: for images, pieces and exports")
        ->type_name("FILE");
    app.add_option("--start", o.start,
                   "Analyse from this place: seconds (12.5), HH:MM:SS.mmm, or a frame index (300f)")
        ->type_name("TIME");
    app.add_option("--end", o.end, "Analyse up to this place (exclusive), like --start")->type_name("TIME");
    app.add_option("--duration", o.duration, "Analyse this long from the start: seconds, HH:MM:SS.mmm or frames")
        ->type_name("TIME");
    app.add_flag("--container-times", o.container_times,
                 "Report times as the container has them, not counted from the video stream's start");
    app.add_flag("--fast", o.fast,
                 "Decode faster by skipping the loop filter, which changes pixels, not scenes "
                 "(the accuracy it costs: docs/ACCURACY.md)");
    app.add_flag("-q,--quiet", o.quiet, "No progress line on standard error");
    // The lower bound of 1 guarantees AnalyseInputs at least one worker.
    app.add_option("-j,--jobs", o.jobs, "Process up to N inputs in parallel")
        ->check(CLI::Range(1, 256))
        ->type_name("N");
    // The detector's version from its header, the analysis' from the
    // library linked in; FFmpeg's as built against (they are loaded only for
    // the inputs and options that need them).
    const int32_t analysis = ScdAnalysisVersion();
    // The analysis version is one number with two decimal digits each for minor and patch: 10203
    // is shown as 1.2.3.
    const std::string version = "scdetect " SCDETECT_VERSION "\nlibscd " + std::to_string(SCD_VERSION_MAJOR) +
                                "." + std::to_string(SCD_VERSION_MINOR) + "." +
                                std::to_string(SCD_VERSION_PATCH) + "\nlibscd_analysis " +
                                std::to_string(analysis / 10000) + "." + std::to_string(analysis / 100 % 100) + "." +
                                std::to_string(analysis % 100) +
                                "\nlibavformat " SCDETECT_LIBAVFORMAT_VERSION "\nlibavcodec " SCDETECT_LIBAVCODEC_VERSION;
    app.set_version_flag("--version", version);
}

// Parses the command line into `o`. Empty when the run goes on, else the
// exit status (after --help, --version, or a usage message).
std::optional<int> ParseCommandLine(int argc, char **argv, std::FILE *err, Options *o) {
    CLI::App app{
        "Finds the cuts between shots in video files and lists their scenes.\n"
        "INPUT is a video file FFmpeg can read, a YUV4MPEG2 stream (a .y4m file, or -\n"
        "for standard input), or raw 8-bit gray frames with --raw and --fps.",
        "scdetect"};
    DeclareOptions(app, *o);
    try {
        // Help and version requests also arrive as exceptions. They derive from ParseError, so
        // they must be caught before it, or --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return Usage(err, e.what());
    }
    // The count is above zero even for an option given an empty value. INPUT has no long name and
    // adds nothing.
    for (const CLI::Option *option : app.get_options())
        if (option->count() > 0)
            for (const std::string &name : option->get_lnames()) o->given.insert("--" + name);
    return std::nullopt;
}

// The files the run writes: named, none an input or another output.
std::string CheckOutputNames(const Options &o) {
    // Without this, --output "" (an unset shell variable, say) would pass for an option that was
    // not given, and the report would go to standard output.
    for (const auto &[name, value] :
         {std::pair{"--output", &o.output}, std::pair{"--stats", &o.stats}, std::pair{"--thumbnails", &o.thumbnails},
          std::pair{"--images", &o.images}, std::pair{"--split", &o.split}, std::pair{"--scenes", &o.scenes},
          std::pair{"--html", &o.html}})
        if (o.Given(name) && value->empty()) return std::string(name) + ": empty name";
    // SameFile compares the files and not only the spelling of their names. Standard input has no
    // file to overwrite and is left out.
    for (const std::string *file : {&o.output, &o.stats, &o.html})
        for (const std::string &path : o.inputs)
            if (!file->empty() && path != "-" && SameFile(*file, path))
                return "'" + ShownName(*file) + "' is an input: it would be overwritten";
    if (!o.output.empty() && !o.stats.empty() && SameFile(o.output, o.stats))
        return "--output and --stats name the same file";
    for (const std::string *file : {&o.output, &o.stats})
        if (!file->empty() && !o.html.empty() && SameFile(*file, o.html))
            return "--html names the same file as --output or --stats";
    return "";
}

// --scenes FILE, which stands for the analysis of one input.
std::string CheckScenesOption(const Options &o) {
    if (o.scenes.empty()) return "";
    // ReadScenesFile relies on this when it looks up the list under the first input's name.
    if (o.inputs.size() != 1) return "--scenes lists the scenes of one input: give one INPUT";
    if (!o.start.empty() || !o.end.empty() || !o.duration.empty())
        return "--scenes takes the scenes as listed: no --start, --end or --duration";
    if (!o.stats.empty()) return "--stats needs the analysis, which --scenes skips";
    return "";
}

// What is read of each input and how: the range, raw frames and their
// rate, standard input at most once.
std::string CheckInputOptions(const Options &o, RunSettings *settings) {
    std::string error;
    if (!o.start.empty() || !o.end.empty() || !o.duration.empty()) {
        // An open end is passed on as an empty string; the parser sees all three together because
        // a duration depends on the start.
        settings->range = ParseTimeRange(o.start, o.end, o.duration, &error);
        if (!settings->range) return error;
    }
    // Needed as well as the test above: --start "" alone leaves all three strings empty, so no
    // range is parsed and the whole input would be read.
    for (const auto &[name, value] :
         {std::pair{"--start", &o.start}, std::pair{"--end", &o.end}, std::pair{"--duration", &o.duration}})
        if (o.Given(name) && value->empty()) return std::string(name) + ": empty time";
    settings->input.container_times = o.container_times;
    settings->input.fast = o.fast;
    // Raw frames carry neither size nor rate, so both have to be given. Other inputs refuse --fps,
    // so that it is not taken for an override of their own timing.
    if (!o.raw.empty()) {
        settings->input.raw = ParseFrameSize(o.raw, &error);
        if (!settings->input.raw) return "--raw: " + error;
        if (o.fps.empty()) return "--raw needs --fps";
        const auto rate = ParseFpsOption(o.fps, &error);
        if (!rate) return "--fps: " + error;
        settings->input.rate = *rate;
    } else if (!o.fps.empty()) {
        return "--fps applies only to --raw input (other inputs carry their own timing)";
    }
    if (std::count(o.inputs.begin(), o.inputs.end(), "-") > 1) return "standard input (-) can be read only once";
    return "";
}

// --split and the options of its encoder.
std::string CheckSplitOptions(const Options &o) {
    if (o.split_exact && o.split.empty()) return "--split-exact needs --split DIR";
    if (o.no_audio && o.split.empty()) return "--no-audio needs --split DIR";
    // Asks whether the option was given rather than looking at its value, so an empty value is
    // reported too, and --split-crf, a number, fits in the same loop.
    for (const char *name : {"--split-codec", "--split-crf", "--split-preset", "--split-args"})
        if (o.Given(name) && !o.split_exact) return std::string(name) + " needs --split-exact";
    std::string error;
    if (!o.split_codec.empty()) {
        error = CheckSplitEncoder(o.split_codec);
        if (!error.empty()) return "--split-codec: " + error;
    }
    // Runs without --split-args as well, so CheckEncoderArgs must accept an empty string, or no
    // run would get past this point.
    error = CheckEncoderArgs(o.split_args);
    if (!error.empty()) return "--split-args: " + error;
    if (o.split.empty()) return "";
    if (!o.raw.empty()) return "--split cannot cut raw frames (it needs a file FFmpeg reads)";
    if (std::count(o.inputs.begin(), o.inputs.end(), "-"))
        return "--split needs files: standard input cannot be read a second time";
    // "a/clip.mp4" and "b/clip.mkv" both have the stem "clip" and would write pieces and a list of
    // the same names. Images avoid this by numbering the names, while pieces refuse it.
    std::set<std::string> stems;
    for (const std::string &path : o.inputs)
        if (!stems.insert(Stem(path)).second)
            return "two inputs are named '" + ShownName(Stem(path)) + "': their pieces would overwrite each other";
    return "";
}

// --images, or --thumbnails: --images with one PNG per scene.
std::string CheckImageOptions(const Options &o, RunSettings *settings) {
    if (!o.thumbnails.empty() && !o.images.empty())
        return "--thumbnails is --images DIR with one PNG per scene: give one of them";
    // From here on the two options share one path. Thumbnails fix the format to png and the count
    // to 1; name template, width and height apply to both.
    const bool thumbnails = !o.thumbnails.empty();
    if (!thumbnails && o.images.empty()) return "";
    if (std::count(o.inputs.begin(), o.inputs.end(), "-"))
        return "--images needs files: standard input cannot be read a second time";
    std::string error;
    const auto image_format = ParseImageFormat(thumbnails ? "png" : o.image_format, &error);
    if (!image_format) return "--image-format: " + error;
    error = CheckNameTemplate(o.image_name);
    if (!error.empty()) return "--image-name: " + error;
    SceneImageOptions images;
    images.dir = thumbnails ? o.thumbnails : o.images;
    images.name_template = o.image_name;
    images.count = thumbnails ? 1 : o.num_images;
    images.image.format = *image_format;
    images.image.width = o.image_width;
    images.image.height = o.image_height;
    settings->images = images;
    // Inputs of the same name: the second is <name>-2, and so on.
    std::set<std::string> taken;
    for (const std::string &path : o.inputs) {
        std::string name = Stem(path);
        // For the stems clip, clip and clip-2 the names are clip, clip-2 and clip-2-2: a made-up
        // name is entered in the set as well, so a later input cannot take it. The names stay in
        // input order, because ProcessInput looks them up by index.
        for (int n = 2; !taken.insert(name).second; ++n) name = Stem(path) + "-" + std::to_string(n);
        settings->image_names.push_back(name);
    }
    return "";
}

// The analysis' options, checked by the library.
std::string CheckAnalysisOptions(const Options &o, RunSettings *settings) {
    settings->analysis.min_confidence = o.min_confidence;
    settings->analysis.raw_reports = o.raw_reports;
    std::string error;
    // An empty length is not parsed and leaves the minimum at the library's default.
    if (!o.min_scene_len.empty() && !ParseSceneLength(o.min_scene_len, &settings->analysis, &error))
        return "--min-scene-len: " + error;
    // Comes last, when all the fields it checks have been set.
    return LibraryCheck(settings->analysis);
}

// -f: a report of every input, or the scene list of one.
std::string CheckReportFormat(const Options &o, RunSettings *settings) {
    // With an export format the report writer is made for kNone, and the scene list is written by
    // Export once the input has ended.
    settings->export_format = ParseExportFormat(o.format);
    if (settings->export_format && o.inputs.size() > 1)
        return "-f " + o.format + " lists the scenes of one input: give one INPUT per run";
    settings->format = settings->export_format ? Format::kNone
                       : o.format == "csv"     ? Format::kCsv
                       : o.format == "json"    ? Format::kJson
                                               : Format::kTable;
    return "";
}

// Empty when the options make a run, which `settings` then describes, else
// the usage message. Nothing is read or written yet.
std::string CheckOptions(const Options &o, RunSettings *settings) {
    // The first complaint ends the checks, and `settings` may then be only partly filled, so it is
    // of use only when the result is empty.
    std::string error = CheckOutputNames(o);
    if (error.empty()) error = CheckScenesOption(o);
    if (error.empty()) error = CheckInputOptions(o, settings);
    if (error.empty()) error = CheckSplitOptions(o);
    if (error.empty()) error = CheckImageOptions(o, settings);
    if (error.empty()) error = CheckAnalysisOptions(o, settings);
    if (error.empty()) error = CheckReportFormat(o, settings);
    return error;
}

// The scenes of --scenes FILE. False, with the reason on `err`, when the
// file cannot be read or is no scene list.
bool ReadScenesFile(const Options &o, std::FILE *err, std::optional<ReadScenes> *scenes) {
    // Success with `scenes` left empty, which ProcessInput takes as the sign to analyse the input.
    if (o.scenes.empty()) return true;
    std::FILE *file = std::fopen(o.scenes.c_str(), "rb");
    std::string text;
    if (file) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a list cut
    // short by a read error is not taken as complete.
    if (!file || std::ferror(file)) {
        // The message is printed before the file is closed, because fclose may change errno.
        std::fprintf(err, "scdetect: %s: %s\n", ShownName(o.scenes).c_str(), std::strerror(errno));
        if (file) std::fclose(file);
        return false;
    }
    std::fclose(file);
    std::string error;
    *scenes = ReadSceneList(text, o.inputs[0], &error);
    if (!*scenes) {
        std::fprintf(err, "scdetect: %s: %s\n", ShownName(o.scenes).c_str(), error.c_str());
        return false;
    }
    return true;
}

// The directories of --split and --images, made when missing. False, with
// the reason on `err`, when one cannot be made or written to.
bool MakeOutputDirectories(const Options &o, const RunSettings &settings, std::FILE *err) {
    // The image directory comes from the settings and not from --images, so that it covers
    // --thumbnails too.
    for (const std::string *dir : {&o.split, settings.images ? &settings.images->dir : nullptr}) {
        if (!dir || dir->empty()) continue;
        std::error_code ec;
        std::filesystem::create_directories(*dir, ec);
        // A directory that already exists is no error for create_directories, so whether it can be
        // written to is tested separately.
        const std::string why = ec ? ec.message() : CheckWritableDirectory(*dir);
        if (!why.empty()) {
            std::fprintf(err, "scdetect: %s: %s\n", ShownName(*dir).c_str(), why.c_str());
            return false;
        }
    }
    return true;
}

// The files of --output, --stats and --html, written beside their names
// and replaced only at the end (CommitOutputFiles).
struct OutputFiles {
    std::unique_ptr<ReplacedFile> report, stats, html;

    // Pairs each option with the place of its file, so that creating and committing go through the
    // same files in the same order. The pointers lead into both objects, which must outlive the
    // array.
    std::array<std::pair<const std::string *, std::unique_ptr<ReplacedFile> *>, 3> Named(const Options &o) {
        return {std::pair{&o.output, &report}, std::pair{&o.stats, &stats}, std::pair{&o.html, &html}};
    }
};

// False, with the reason on `err`, when one cannot be created.
bool CreateOutputFiles(const Options &o, std::FILE *err, OutputFiles *files) {
    // A null pointer left for an unnamed file is how the later steps know to skip it. Files made
    // before a failure are dropped with the caller's `files`.
    for (auto [name, file] : files->Named(o)) {
        if (name->empty()) continue;
        std::string error;
        *file = ReplacedFile::Create(*name, ReplacedFile::Name::kGiven, &error);
        if (!*file) {
            std::fprintf(err, "scdetect: %s: %s\n", ShownName(*name).c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

// Every input, up to --jobs at a time, with the progress line (or the
// caller's progress function) meanwhile.
void AnalyseInputs(Run &run, const Options &o, const RunStreams &streams) {
    // Destroyed when this function returns, after the workers have been joined, so its final
    // report sees all inputs as finished.
    std::unique_ptr<ProgressThread> progress;
    // A caller's progress function is used even with --quiet. The drawn line needs a terminal, so
    // that redirected errors do not fill up with it.
    if (streams.progress)
        progress = std::make_unique<ProgressThread>(run, streams.progress);
    else if (!o.quiet && isatty(fileno(streams.err)))
        progress = std::make_unique<ProgressThread>(run, nullptr);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // fetch_add hands out each index once, so no input is taken twice. Inputs start in order
        // but may finish in any order.
        for (std::size_t i; (i = next.fetch_add(1)) < o.inputs.size();) {
            run.Process(i);
            // Called for failed and skipped inputs too: the ordered output must learn that nothing
            // more comes from this input before it can move on.
            run.output.Finish(i);
            if (run.stats) run.stats->Finish(i);
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), o.inputs.size());
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works as well: --jobs 4 with two inputs starts one
    // extra thread.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread &t : pool) t.join();
}

// Puts the output files in place of their names. A run that failed leaves
// a file that was already there as it was. The outputs of a run are
// replaced together: none is renamed into place before all are written in
// full. False, with the reasons on `err`, when one could not be written.
bool CommitOutputFiles(const Options &o, bool run_failed, std::FILE *err, OutputFiles *files) {
    bool write_failed = false;
    std::string error;
    for (auto [name, file] : files->Named(o)) {
        if (!*file) continue;
        // Only a file that already exists is protected. Where the name is still free, a failed run
        // leaves the output it managed to write.
        if (run_failed && std::filesystem::exists(*name)) {
            file->reset();  // drops the temporary file
            continue;
        }
        // Finish completes the temporary file without touching the final name. The loop goes on
        // after an error, so that all files that cannot be written are reported.
        if (!(*file)->Finish(&error)) {
            std::fprintf(err, "scdetect: %s: write error: %s\n", ShownName(*name).c_str(), error.c_str());
            write_failed = true;
        }
    }
    // Starts once all files are complete. A write error above skips the renames altogether, and a
    // failed rename skips those after it.
    for (auto [name, file] : files->Named(o)) {
        if (!*file || write_failed) continue;
        if (!(*file)->Rename(&error)) {
            std::fprintf(err, "scdetect: %s: write error: %s\n", ShownName(*name).c_str(), error.c_str());
            write_failed = true;
        }
    }
    return !write_failed;
}

}  // namespace

int RunScdetect(int argc, char **argv) {
    // In the tool's own process only: an interrupted run leaves no
    // temporary files.
    RemoveTemporariesOnSignals();
    return RunScdetect(argc, argv, RunStreams{});
}

// The order matters: nothing is created before the options have passed, and the outputs exist
// before the first frame is read, so a mistake shows at once and not after a long analysis.
int RunScdetect(int argc, char **argv, const RunStreams &streams) {
    Options o;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, streams.err, &o)) return *status;
    RunSettings settings;
    const std::string usage = CheckOptions(o, &settings);
    if (!usage.empty()) return Usage(streams.err, usage);
    std::optional<ReadScenes> read_scenes;
    if (!ReadScenesFile(o, streams.err, &read_scenes) || !MakeOutputDirectories(o, settings, streams.err))
        return kInputError;
    OutputFiles files;
    if (!CreateOutputFiles(o, streams.err, &files)) return kInputError;

    std::FILE *out = files.report ? files.report->file() : streams.out;
    std::FILE *stats_file = files.stats ? files.stats->file() : nullptr;
    // Written here once for the run, since Analyze delivers rows without a header for each input.
    if (stats_file) std::fprintf(stats_file, "%s\n", kStatsHeader);
    OrderedOutput output(out, streams.err, o.inputs.size());
    std::unique_ptr<OrderedOutput> stats_output;
    if (stats_file) stats_output = std::make_unique<OrderedOutput>(stats_file, streams.err, o.inputs.size());
    // Holds references to the objects above, which are declared first so that they are destroyed
    // after it.
    Run run(o, settings, read_scenes, output, stats_output.get());
    run.stop = streams.stop;
    // Goes straight to the file, past the ordered output, because no worker is running yet. The
    // same holds for RunEnd, after they have all been joined.
    std::fputs(MakeReportWriter(settings.format)->RunStart().c_str(), out);
    std::fflush(out);
    AnalyseInputs(run, o, streams);
    std::fputs(MakeReportWriter(settings.format)->RunEnd().c_str(), out);
    if (files.html) {
        // The page covers all inputs at once, so it can be built only when each worker has filled
        // in its entry of `run.html`.
        const std::string page = HtmlReport(run.html, PageSettings(argc, argv, o));
        std::fwrite(page.data(), 1, page.size(), files.html->file());
    }

    // Cleared so that an old value is not reported as the cause. The reason is taken from the
    // ordered output first, then from errno, with EIO when neither knows one.
    errno = 0;
    if (!files.report && (std::fflush(out) != 0 || std::ferror(out))) {
        const int why = output.OutError() ? output.OutError() : errno ? errno : EIO;
        std::fprintf(streams.err, "scdetect: standard output: write error: %s\n", std::strerror(why));
        // Leaves before the commit, so the statistics and the page are not put in place either
        // when the report could not be written.
        return kInputError;
    }
    const bool written = CommitOutputFiles(o, run.failed, streams.err, &files);
    // The partial results of a failed run may have been written without trouble; the status is
    // still that of a failure.
    return !written || run.failed ? kInputError : 0;
}

}  // namespace scdetect
