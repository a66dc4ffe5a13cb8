// Any file FFmpeg's libraries can open: the best video stream, every frame in
// presentation order. Decoded frames are held in their ring slot by
// reference; the detector reads their luma plane in place, or a gray copy
// converted by swscale when the luma is not 8-bit planar.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "av_handles.h"
#include "ffmpeg_source.h"
#include "picture_conversion.h"

namespace scdetect {

namespace {

// True when plane 0 holds the 8-bit luma, one byte per sample.
bool HasPlanarLuma(const AVFrame *frame) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                           AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    const AVComponentDescriptor &y = d->comp[0];
    return y.plane == 0 && y.depth == 8 && y.step == 1 && y.shift == 0 && y.offset == 0 &&
           frame->linesize[0] > 0;
}

// Timestamps come from the file: keep their arithmetic defined at any value.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
int64_t SaturatingSub(int64_t a, int64_t b) {
    int64_t r;
    return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

// Tests run the same input with one and with several decoder threads.
void TestThreadCount(AVCodecContext *codec) {
    if (const char *threads = std::getenv("SCDETECT_TEST_DECODER_THREADS")) codec->thread_count = std::atoi(threads);
}

int64_t FrameDuration(const AVFrame *frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    return frame->duration;
#else
    return frame->pkt_duration;
#endif
}

class FfmpegSource final : public FrameSource {
public:
    ~FfmpegSource() override {
        for (AVFrame *&f : frames_) av_frame_free(&f);
        av_frame_free(&pending_);
        for (Gray &g : gray_) av_freep(&g.data);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        if (avio_) av_freep(&avio_->buffer);
        avio_context_free(&avio_);
        sws_freeContext(sws_);
    }

    explicit FfmpegSource(const InputSettings &settings)
        : container_times_(settings.container_times), fast_(settings.fast) {}

    // Reads the container from `bytes` instead of opening a path.
    bool UseBytes(std::unique_ptr<ByteSource> bytes, std::string *error) {
        bytes_ = std::move(bytes);
        constexpr int kBufferSize = 1 << 16;
        auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
        format_ = avformat_alloc_context();
        if (buffer) avio_ = avio_alloc_context(buffer, kBufferSize, 0, bytes_.get(), ReadBytes, nullptr, nullptr);
        if (!avio_) av_free(buffer);
        if (!format_ || !avio_) return Fail("out of memory", error);
        format_->pb = avio_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    bool Open(const std::string &path, std::string *error) {
        if (!bytes_) path_ = path;
        int rc = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        if (rc < 0) return Fail(AvError(rc), error);
        rc = avformat_find_stream_info(format_, nullptr);
        if (rc < 0) return Fail(AvError(rc), error);
        const AVCodec *decoder = nullptr;
        rc = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (rc < 0)
            return Fail(rc == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video stream"
                                                        : "no video stream",
                        error);
        stream_ = format_->streams[rc];
        codec_ = avcodec_alloc_context3(decoder);
        packet_ = av_packet_alloc();
        if (!codec_ || !packet_) return Fail("out of memory", error);
        rc = avcodec_parameters_to_context(codec_, stream_->codecpar);
        if (rc < 0) return Fail(AvError(rc), error);
        codec_->pkt_timebase = stream_->time_base;
        // Said before the decoder refuses it with a bare "Invalid argument".
        if (codec_->width > 0 && codec_->height > 0) {
            const std::string why = CheckFrameSize(codec_->width, codec_->height);
            if (!why.empty()) return Fail(why, error);
        }
        // As FFmpeg's own command line decodes: as many threads as it sees
        // fit, by frame and by slice.
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (fast_) {
            codec_->skip_loop_filter = AVDISCARD_ALL;
            codec_->flags2 |= AV_CODEC_FLAG2_FAST;
        }
        codec_->max_pixels = kMaxSamples;
        TestThreadCount(codec_);
        rc = avcodec_open2(codec_, decoder, nullptr);
        if (rc < 0) return Fail(AvError(rc), error);
        for (AVFrame *&f : frames_) {
            f = av_frame_alloc();
            if (!f) return Fail("out of memory", error);
        }
        const std::string why = CheckFrameSize(codec_->width, codec_->height);
        if (!why.empty() && codec_->width && codec_->height) return Fail(why, error);
        const Rational rate =
            StreamFrameRate({stream_->avg_frame_rate.num, stream_->avg_frame_rate.den},
                            {stream_->r_frame_rate.num, stream_->r_frame_rate.den});
        rate_ = AVRational{static_cast<int>(rate.num), static_cast<int>(rate.den)};
        if (stream_->start_time != AV_NOPTS_VALUE)
            stream_start_us_ = av_rescale_q(stream_->start_time, stream_->time_base, AVRational{1, 1000000});
        if (!container_times_) origin_us_ = stream_start_us_;
        return true;
    }

    Status Next(int slot, FrameView *view, std::string *error) override {
        if (failed_) {
            if (!seek_error_.empty()) *error = seek_error_;
            return Status::kError;
        }
        AVFrame *frame = frames_[slot];
        av_frame_unref(frame);
        if (pending_ && pending_->buf[0]) {
            av_frame_move_ref(frame, pending_);
        } else {
            const Status got = Receive(frame, error);
            if (got != Status::kFrame) return got;
        }
        return Present(slot, frame, view, error);
    }

    int64_t SeekBefore(const TimePoint &target, int64_t *origin_us) override {
        *origin_us = container_times_ ? stream_start_us_ : 0;
        if (frames_read_ != 0 || path_.empty() || !format_->pb || !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL))
            return 0;
        // Indices are counted, not derived from times, so that gaps in the
        // timestamps and joins that shift them cannot move a frame's index:
        // the stream's packets are read (not decoded), in a second opening
        // of the input, up to the target, noting each keyframe and how many
        // packets came before it. Before the keyframe of a closed group of
        // pictures those packets are exactly the frames shown before it.
        struct Key {
            int64_t pts, dts, index;
            bool closed;
        };
        std::vector<Key> keys;
        AVFormatContext *raw = nullptr;
        if (avformat_open_input(&raw, path_.c_str(), nullptr, nullptr) < 0) return 0;
        std::unique_ptr<AVFormatContext, InputDeleter> scan(raw);
        std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        if (!packet || stream_->index >= static_cast<int>(scan->nb_streams)) return 0;
        const auto since_first_us = [&](int64_t pts) {
            return av_rescale_q(SaturatingSub(pts, keys.front().pts), stream_->time_base, AVRational{1, 1000000});
        };
        const auto past_target = [&](const Key &key) {
            return target.is_frame ? key.index > target.frame : since_first_us(key.pts) > target.time_us;
        };
        int64_t count = 0;
        bool usable = true;
        while (usable && av_read_frame(scan.get(), packet.get()) >= 0) {
            const bool ours = packet->stream_index == stream_->index;
            const int64_t pts = packet->pts, dts = packet->dts;
            const bool key = packet->flags & AV_PKT_FLAG_KEY, discard = packet->flags & AV_PKT_FLAG_DISCARD;
            av_packet_unref(packet.get());
            if (!ours) continue;
            // Frames the decoder drops (before the first keyframe, or cut
            // by an edit list) and packets without times cannot be counted.
            if (pts == AV_NOPTS_VALUE || discard || (count == 0 && !key)) {
                usable = false;
                break;
            }
            // A frame shown before the last keyframe: that group is open.
            if (!keys.empty() && pts < keys.back().pts) keys.back().closed = false;
            if (key) {
                // Times that run back (files joined end to end) are not followed.
                if (!keys.empty() && pts <= keys.back().pts) usable = false;
                keys.push_back({pts, dts, count, true});
                if (past_target(keys.back())) break;
            }
            ++count;
        }
        scan.reset();
        const Key *start = nullptr;
        for (const Key &key : keys)
            if (usable && key.index > 0 && key.closed && !past_target(key)) start = &key;
        if (!start) return 0;
        // Demuxers seek by presentation or by decoding time: try both, and
        // the decoder must then give that keyframe first.
        pending_ = av_frame_alloc();
        for (const int64_t ts : {start->pts, start->dts}) {
            if (!pending_ || ts == AV_NOPTS_VALUE) continue;
            if (avformat_seek_file(format_, stream_->index, INT64_MIN, ts, ts, 0) < 0) continue;
            avcodec_flush_buffers(codec_);
            failed_ = draining_ = false;
            damaged_ = 0;
            std::string error;
            if (Receive(pending_, &error) == Status::kFrame && pending_->best_effort_timestamp == start->pts) {
                *origin_us = SaturatingSub(
                    av_rescale_q(keys.front().pts, stream_->time_base, AVRational{1, 1000000}), origin_us_);
                frame_base_ = start->index;
                return frame_base_;
            }
            av_frame_unref(pending_);
        }
        // Not found: decode from the start instead, which must give the
        // first keyframe again.
        for (int attempt = 0; pending_ && attempt < 2; ++attempt) {
            const int64_t begin = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : keys.front().pts;
            const int rc = attempt == 0 ? avformat_seek_file(format_, stream_->index, INT64_MIN, begin, begin, 0)
                                        : av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
            if (rc < 0) continue;
            avcodec_flush_buffers(codec_);
            failed_ = draining_ = false;
            damaged_ = 0;
            std::string error;
            if (Receive(pending_, &error) == Status::kFrame && pending_->best_effort_timestamp == keys.front().pts)
                return 0;
            av_frame_unref(pending_);
        }
        seek_error_ = "cannot seek back to the start";
        failed_ = true;
        return 0;
    }

private:
    Status Receive(AVFrame *frame, std::string *error) {
        for (;;) {
            int rc = avcodec_receive_frame(codec_, frame);
            if (rc == 0) break;
            if (rc == AVERROR_EOF) {
                // Every frame the decoder could give has been read.
                const std::string at = " at frame " + std::to_string(frame_base_ + frames_read_);
                std::string why = read_error_.empty() ? EndedEarly() : read_error_;
                if (!why.empty()) why = read_error_.empty() ? "input ended early" + at + ": " + why : why + at;
                if (damaged_) {
                    why += (why.empty() ? "" : "; ") + std::string("skipped ") + std::to_string(damaged_) +
                           " damaged packet" +
                           (damaged_ > 1 ? "s; frame indices after them do not count their frames"
                                         : "; frame indices after it do not count its frames");
                }
                if (why.empty()) return Status::kEnd;
                *error = why;
                failed_ = true;
                return Status::kError;
            }
            if (rc == AVERROR_INVALIDDATA) {
                // A damaged packet, told late when frame threads decode it:
                // skipped as one that the decoder refused on sending.
                ++damaged_;
                continue;
            }
            if (rc != AVERROR(EAGAIN)) {
                if (rc == AVERROR(EINVAL) && !CheckFrameSize(codec_->width, codec_->height).empty())
                    return Error(CheckFrameSize(codec_->width, codec_->height), error);
                return Error("cannot decode: " + AvError(rc), error);
            }
            if (!Feed(error)) return Status::kError;
        }
        return Status::kFrame;
    }

    Status Present(int slot, AVFrame *frame, FrameView *view, std::string *error) {
        if (frame->width <= 0 || frame->height <= 0)
            return Error("decoded a frame without a size", error);
        const std::string why = CheckFrameSize(frame->width, frame->height);
        if (!why.empty()) return Error(why, error);

        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            pts = last_end_us_;
        } else {
            pts = SaturatingAdd(SaturatingSub(av_rescale_q(pts, stream_->time_base, AVRational{1, 1000000}),
                                              origin_us_),
                                restart_offset_us_);
            // Timestamps that jump back (joined files that each start again)
            // go on from the end of the frame before: times never run back.
            if (frames_read_ > 0 && pts < last_pts_us_) {
                restart_offset_us_ = SaturatingAdd(restart_offset_us_, SaturatingSub(last_end_us_, pts));
                pts = last_end_us_;
            }
        }
        const int64_t duration = FrameDuration(frame);
        if (duration > 0) {
            last_duration_us_ = av_rescale_q(duration, stream_->time_base, AVRational{1, 1000000});
        } else if (rate_.num > 0 && rate_.den > 0) {
            last_duration_us_ = av_rescale_q(1, av_inv_q(rate_), AVRational{1, 1000000});
        } else if (frames_read_ > 0) {
            last_duration_us_ = std::max<int64_t>(SaturatingSub(pts, last_pts_us_), 0);
        }
        last_pts_us_ = pts;
        last_end_us_ = SaturatingAdd(pts, last_duration_us_);
        ++frames_read_;

        *view = FrameView{frame->data[0], frame->linesize[0], frame->width, frame->height, pts};
        if (!HasPlanarLuma(frame)) {
            const uint8_t *gray = ToGray(slot, frame, error);
            if (!gray) return Status::kError;
            view->luma = gray;
            view->stride = gray_[slot].stride;
        }
        return Status::kFrame;
    }

public:
    FrameSize size() const override { return {codec_->width, codec_->height}; }

    int64_t FrameCountHint() const override {
        if (stream_->nb_frames > 0) return stream_->nb_frames;
        if (rate_.num <= 0 || rate_.den <= 0) return -1;
        int64_t us = -1;
        if (stream_->duration > 0)
            us = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, 1000000});
        else if (format_->duration > 0)
            us = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, 1000000});
        return us < 0 ? -1 : av_rescale_q(us, AVRational{1, 1000000}, av_inv_q(rate_));
    }

    std::optional<Rational> NominalRate() const override {
        AVRational r = rate_;
        if (r.num <= 0 || r.den <= 0) return std::nullopt;
        av_reduce(&r.num, &r.den, r.num, r.den, kMaxRateTerm);
        return Rational{r.num, r.den};
    }

    int DisplayRotation() const override {
        const auto *matrix =
            reinterpret_cast<const int32_t *>(av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (!matrix) return 0;
        // The matrix turns counter-clockwise; to the nearest quarter turn.
        const double degrees = -av_display_rotation_get(matrix);
        if (!std::isfinite(degrees)) return 0;
        const long quarter = std::lround(degrees / 90.0);
        return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
    }

    Rational SampleAspect() const override {
        AVRational sar = av_guess_sample_aspect_ratio(format_, stream_, nullptr);
        if (sar.num <= 0 || sar.den <= 0) return {1, 1};
        av_reduce(&sar.num, &sar.den, sar.num, sar.den, 1 << 16);
        return {sar.num, sar.den};
    }

    int64_t EndTimeUs() const override { return last_end_us_; }
    int64_t TimelineOffsetUs() const override { return origin_us_; }

    bool Picture(int slot, Image *image, std::string *error) override {
        const AVFrame *f = frames_[slot];
        return ConvertPicture(f->data, f->linesize, f->format, f->width, f->height, image, error);
    }

private:
    struct Gray {
        uint8_t *data = nullptr;
        int stride = 0;
        int width = 0, height = 0;
    };

    static bool Fail(const std::string &why, std::string *error) {
        *error = why;
        return false;
    }
    Status Error(const std::string &why, std::string *error) {
        *error = why + " at frame " + std::to_string(frame_base_ + frames_read_);
        failed_ = true;
        return Status::kError;
    }

    // Why the stream's packets stopped before the end its container
    // declares, or empty. Demuxers end a cut-off file as if it were whole:
    // only the header's duration tells (not its frame count, which some
    // containers give in time-base ticks). The tolerance keeps headers that
    // are off by a frame or two (rounding, a last frame's duration) from
    // tripping it.
    std::string EndedEarly() const {
        const int64_t frame_us = rate_.num > 0 && rate_.den > 0 ? av_rescale(1000000, rate_.den, rate_.num) : 40000;
        const int64_t declared_us = DeclaredEndUs();
        if (declared_us == AV_NOPTS_VALUE) return {};
        const int64_t start_us = ToUs(stream_->start_time);  // known when an end is declared
        const int64_t read_us = packets_end_ == AV_NOPTS_VALUE ? start_us : ToUs(packets_end_);
        const int64_t length_us = SaturatingSub(declared_us, start_us);
        const int64_t tolerance_us = std::max({int64_t{500000}, 2 * frame_us, length_us / 100});
        if (read_us >= SaturatingSub(declared_us, tolerance_us)) return {};
        char text[128];
        std::snprintf(text, sizeof text, "%.3f s of the %.3f s its header gives",
                      static_cast<double>(SaturatingSub(read_us, start_us)) / 1e6, static_cast<double>(length_us) / 1e6);
        return text;
    }

    int64_t ToUs(int64_t ts) const { return av_rescale_q(ts, stream_->time_base, AVRational{1, 1000000}); }

    // The video stream's end as its container declares it, in microseconds
    // on the stream's clock, or AV_NOPTS_VALUE when it declares none that
    // is the video's own (a segment duration also covers the audio).
    int64_t DeclaredEndUs() const {
        if (stream_->start_time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        const int64_t start_us = ToUs(stream_->start_time);
        // Durations estimated from the bit rate are guesses.
        if (format_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return AV_NOPTS_VALUE;
        if (stream_->duration > 0) return SaturatingAdd(start_us, ToUs(stream_->duration));
        // Matroska writers give each track's length as a tag.
        if (const AVDictionaryEntry *tag = av_dict_get(stream_->metadata, "DURATION", nullptr, 0)) {
            unsigned h = 0, m = 0;
            double sec = 0;
            if (std::sscanf(tag->value, "%u:%u:%lf", &h, &m, &sec) == 3 && m < 60 && sec >= 0 && sec < 60 && h < 1000000)
                return SaturatingAdd(start_us, static_cast<int64_t>((h * 3600.0 + m * 60.0 + sec) * 1e6));
        }
        return AV_NOPTS_VALUE;
    }

    // Hands the decoder the next packet of the stream, or the end of it.
    bool Feed(std::string *error) {
        if (draining_) {
            Error("decoder stalled", error);
            return false;
        }
        for (;;) {
            const int rc = av_read_frame(format_, packet_);
            if (rc == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                return true;
            }
            if (rc < 0) {
                // Told once the frames still inside the decoder are out.
                read_error_ = "cannot read: " + AvError(rc);
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                return true;
            }
            read_error_.clear();  // read on after a seek
            if (packet_->stream_index != stream_->index) {
                av_packet_unref(packet_);
                continue;
            }
            // AVI gives decoding times only, a frame or two behind.
            const int64_t at = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (at != AV_NOPTS_VALUE) {
                const int64_t end = SaturatingAdd(at, std::max<int64_t>(packet_->duration, 0));
                if (packets_end_ == AV_NOPTS_VALUE || end > packets_end_) packets_end_ = end;
            }
            const int sent = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (sent == AVERROR_INVALIDDATA) {
                // Like a player, go on past a damaged packet, but tell at the end.
                ++damaged_;
                continue;
            }
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                Error("cannot decode: " + AvError(sent), error);
                return false;
            }
            return true;
        }
    }

    const uint8_t *ToGray(int slot, const AVFrame *frame, std::string *error) {
        Gray &g = gray_[slot];
        if (g.width != frame->width || g.height != frame->height) {
            av_freep(&g.data);
            g.stride = FFALIGN(frame->width, 64);
            g.data = static_cast<uint8_t *>(av_malloc(static_cast<std::size_t>(g.stride) * frame->height));
            if (!g.data) {
                Error("out of memory", error);
                return nullptr;
            }
            g.width = frame->width;
            g.height = frame->height;
        }
        sws_ = sws_getCachedContext(sws_, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), frame->width,
                                    frame->height, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
        if (!sws_) {
            const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
            Error(std::string("unsupported pixel format ") + (d ? d->name : "unknown"), error);
            return nullptr;
        }
        uint8_t *dst[4] = {g.data, nullptr, nullptr, nullptr};
        int dst_stride[4] = {g.stride, 0, 0, 0};
        sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
        return g.data;
    }

    static int ReadBytes(void *opaque, uint8_t *buffer, int size) {
        auto *bytes = static_cast<ByteSource *>(opaque);
        const std::size_t got = bytes->ReadSome(buffer, static_cast<std::size_t>(size));
        if (got == 0) return bytes->Failed() ? AVERROR(EIO) : AVERROR_EOF;
        return static_cast<int>(got);
    }

    bool container_times_ = false;
    bool fast_ = false;
    std::string path_;               // empty when read through `bytes_`
    int64_t stream_start_us_ = 0;
    int64_t origin_us_ = 0;          // subtracted from every time: the stream's start
    AVFrame *pending_ = nullptr;     // the first frame after a seek, until Next takes it
    int64_t frame_base_ = 0;         // the index of that frame
    std::string seek_error_;
    int64_t restart_offset_us_ = 0;  // added after timestamps restarted
    std::unique_ptr<ByteSource> bytes_;
    AVIOContext *avio_ = nullptr;
    AVFormatContext *format_ = nullptr;
    AVStream *stream_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVPacket *packet_ = nullptr;
    SwsContext *sws_ = nullptr;
    AVFrame *frames_[kRingSize] = {};
    Gray gray_[kRingSize];
    AVRational rate_{0, 1};
    bool draining_ = false;
    int64_t damaged_ = 0;
    std::string read_error_;        // told at the end, after the decoder gave what it held
    int64_t packets_end_ = AV_NOPTS_VALUE;  // the latest end among them, in the stream's time base
    bool failed_ = false;
    int64_t frames_read_ = 0;
    int64_t last_pts_us_ = 0;
    int64_t last_duration_us_ = 0;
    int64_t last_end_us_ = 0;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSettings &settings, std::string *error) {
    auto source = std::make_unique<FfmpegSource>(settings);
    if (!source->Open(settings.path, error)) return nullptr;
    return source;
}

std::unique_ptr<FrameSource> OpenFfmpegStream(std::unique_ptr<ByteSource> bytes,
                                              const InputSettings &settings, std::string *error) {
    auto source = std::make_unique<FfmpegSource>(settings);
    if (!source->UseBytes(std::move(bytes), error) || !source->Open("", error)) return nullptr;
    return source;
}

bool IsFfmpegUrl(const std::string &path) {
    const char *protocol = avio_find_protocol_name(path.c_str());
    return protocol && std::strcmp(protocol, "file") != 0;
}

void SilenceFfmpegLog() { av_log_set_level(AV_LOG_QUIET); }

}  // namespace scdetect
