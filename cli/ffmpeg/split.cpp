#include "ffmpeg/split.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/av_handles.h"
#include "input/option_values.h"
#include "output/replaced_file.h"

namespace scdetect {

namespace {

// The input's extension when its muxer can hold `codec`, else mkv, else avi
// (which takes raw video).
std::string ExtensionFor(const std::string &input, AVCodecID codec) {
    std::string extension;
    const std::size_t dot = input.find_last_of("./");
    if (dot != std::string::npos && input[dot] == '.') extension = input.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const std::string &candidate : {extension, std::string("mkv")}) {
        const AVOutputFormat *muxer =
            candidate.empty() ? nullptr : av_guess_format(nullptr, ("x." + candidate).c_str(), nullptr);
        if (muxer && avformat_query_codec(muxer, codec, FF_COMPLIANCE_NORMAL) == 1) return candidate;
    }
    return "avi";
}

std::string PiecePath(const SplitOptions &options, const std::string &extension, int64_t scene) {
    char name[32];
    std::snprintf(name, sizeof name, "-scene-%04lld.", static_cast<long long>(scene));
    return options.dir + "/" + options.stem + name + extension;
}

// One output file with one video stream, written to a temporary file that
// is renamed into place once the piece is complete: never through a link
// planted in the directory, never left half written.
class Piece {
public:
    ~Piece() {
        if (!out_) return;
        if (out_->pb) {
            av_freep(&out_->pb->buffer);
            avio_context_free(&out_->pb);
        }
        avformat_free_context(out_);
        // A piece that was not finished is not left behind half-written:
        // file_, never committed, removes its temporary file.
    }

    // `params` describe the video stream; its packets come in `time_base`.
    // `extra` are the input's other streams to copy, in that order.
    bool Open(const std::string &path, const AVCodecParameters *params, AVRational time_base,
              const std::vector<const AVStream *> &extra, std::string *error) {
        path_ = path;
        int rc = avformat_alloc_output_context2(&out_, nullptr, nullptr, path.c_str());
        if (rc < 0 || !out_) return Fail(rc < 0 ? AvError(rc) : "no muxer for this file name", error);
        stream_ = avformat_new_stream(out_, nullptr);
        if (!stream_) return Fail("out of memory", error);
        rc = avcodec_parameters_copy(stream_->codecpar, params);
        if (rc < 0) return Fail(AvError(rc), error);
        // Raw video is told apart by the fourcc of its pixel format.
        stream_->codecpar->codec_tag =
            params->codec_id == AV_CODEC_ID_RAWVIDEO
                ? avcodec_pix_fmt_to_codec_tag(static_cast<AVPixelFormat>(params->format))
                : 0;
        stream_->time_base = time_base;
        in_base_ = time_base;
        for (const AVStream *in : extra) {
            AVStream *out = avformat_new_stream(out_, nullptr);
            if (!out) return Fail("out of memory", error);
            rc = avcodec_parameters_copy(out->codecpar, in->codecpar);
            if (rc < 0) return Fail(AvError(rc), error);
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            av_dict_copy(&out->metadata, in->metadata, 0);
            extra_bases_.push_back(in->time_base);
        }
        if (!(out_->oformat->flags & AVFMT_NOFILE)) {
            std::string why;
            file_ = ReplacedFile::Create(path, ReplacedFile::Name::kInDirectory, &why);
            if (!file_) return Fail(why, error);
            constexpr int kBufferSize = 1 << 16;
            auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
            if (buffer) out_->pb = avio_alloc_context(buffer, kBufferSize, 1, file_.get(), nullptr, &WriteData, &SeekData);
            if (!out_->pb) {
                av_free(buffer);
                return Fail("out of memory", error);
            }
        }
        rc = avformat_write_header(out_, nullptr);
        if (rc < 0) return Fail(AvError(rc), error);
        return true;
    }
    bool NeedsGlobalHeader() const { return out_ && (out_->oformat->flags & AVFMT_GLOBALHEADER); }

    // Copied packets are moved so that the piece starts at 0; encoded ones
    // start there.
    bool Write(AVPacket *packet, bool move, std::string *error) {
        // A missing dts (Matroska gives none to the first packets; intra-only
        // streams such as YUV4MPEG2 carry presentation times only) is left to
        // the muxer, which derives it from the stream's reordering delay:
        // taking the pts instead would make it run back with B-frames.
        const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (move && !have_origin_ && ts != AV_NOPTS_VALUE) {
            origin_ = ts;
            have_origin_ = true;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin_;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin_;
        av_packet_rescale_ts(packet, in_base_, stream_->time_base);
        packet->stream_index = 0;
        packet->pos = -1;
        const int rc = av_interleaved_write_frame(out_, packet);
        if (rc < 0) return Fail(AvError(rc), error);
        return true;
    }

    // The time (microseconds, on the input's timeline) that the piece's
    // time 0 stands for, once known.
    // Copied video sets it from its first packet; encoded video, which
    // starts at 0, is told it.
    int64_t OriginUs() const {
        return extra_origin_us_ != INT64_MIN ? extra_origin_us_ : av_rescale_q(origin_, in_base_, AVRational{1, 1000000});
    }
    void SetOriginUs(int64_t us) { extra_origin_us_ = us; }

    // A packet of extra stream k, moved by the piece's origin.
    bool WriteExtra(AVPacket *packet, std::size_t k, std::string *error) {
        const AVRational base = extra_bases_[k];
        const int64_t origin = av_rescale_q(OriginUs(), AVRational{1, 1000000}, base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin;
        AVStream *out = out_->streams[k + 1];
        av_packet_rescale_ts(packet, base, out->time_base);
        packet->stream_index = static_cast<int>(k) + 1;
        packet->pos = -1;
        const int rc = av_interleaved_write_frame(out_, packet);
        if (rc < 0) return Fail(AvError(rc), error);
        return true;
    }

    bool Close(std::string *error) {
        const int rc = av_write_trailer(out_);
        if (rc < 0) return Fail(AvError(rc), error);
        if (!file_) return true;
        avio_flush(out_->pb);
        std::string why;
        if (out_->pb->error < 0) return Fail(AvError(out_->pb->error), error);
        if (!file_->Commit(&why)) return Fail(why, error);
        return true;
    }

private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    static int WriteData(void *opaque, const uint8_t *data, int size) {
#else
    static int WriteData(void *opaque, uint8_t *data, int size) {
#endif
        std::FILE *file = static_cast<ReplacedFile *>(opaque)->file();
        return std::fwrite(data, 1, static_cast<std::size_t>(size), file) == static_cast<std::size_t>(size)
                   ? size
                   : AVERROR(EIO);
    }
    static int64_t SeekData(void *opaque, int64_t offset, int whence) {
        std::FILE *file = static_cast<ReplacedFile *>(opaque)->file();
        if (whence & AVSEEK_SIZE) return -1;  // FFmpeg seeks to the end instead
        if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
        return ftello(file);
    }
    // The system's reason for a failed write comes first.
    bool Fail(const std::string &why, std::string *error) {
        const std::string written = file_ ? file_->WriteError() : std::string();
        *error = path_ + ": " + (written.empty() ? why : written);
        return false;
    }
    std::unique_ptr<ReplacedFile> file_;
    std::string path_;
    AVFormatContext *out_ = nullptr;
    AVStream *stream_ = nullptr;
    AVRational in_base_{1, 1};
    std::vector<AVRational> extra_bases_;
    int64_t origin_ = 0;
    bool have_origin_ = false;
    int64_t extra_origin_us_ = INT64_MIN;
};

std::unique_ptr<AVFormatContext, InputDeleter> OpenInput(const std::string &input, int *video, std::string *error) {
    AVFormatContext *raw = nullptr;
    int rc = avformat_open_input(&raw, input.c_str(), nullptr, nullptr);
    std::unique_ptr<AVFormatContext, InputDeleter> format(raw);
    if (rc >= 0) rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc >= 0) rc = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (rc < 0) {
        *error = AvError(rc);
        return nullptr;
    }
    *video = rc;
    return format;
}

// The audio and subtitle streams to copy: those a muxer for `extension`
// can hold.
std::vector<int> ExtraStreams(const AVFormatContext *format, int video, const std::string &extension,
                              const SplitOptions &options) {
    std::vector<int> extra;
    if (options.video_only) return extra;
    const AVOutputFormat *muxer = av_guess_format(nullptr, ("x." + extension).c_str(), nullptr);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters *p = format->streams[i]->codecpar;
        if (static_cast<int>(i) == video || (p->codec_type != AVMEDIA_TYPE_AUDIO && p->codec_type != AVMEDIA_TYPE_SUBTITLE))
            continue;
        if (muxer && avformat_query_codec(muxer, p->codec_id, FF_COMPLIANCE_NORMAL) == 1) extra.push_back(static_cast<int>(i));
    }
    return extra;
}

std::vector<const AVStream *> StreamsOf(const AVFormatContext *format, const std::vector<int> &indices) {
    std::vector<const AVStream *> streams;
    for (const int i : indices) streams.push_back(format->streams[i]);
    return streams;
}

// A packet's time in microseconds on the input's timeline.
int64_t PacketUs(const AVPacket *packet, AVRational base) {
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    return ts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(ts, base, AVRational{1, 1000000});
}

int ExtraIndex(const std::vector<int> &extra, int stream) {
    for (std::size_t k = 0; k < extra.size(); ++k)
        if (extra[k] == stream) return static_cast<int>(k);
    return -1;
}

// Index of the last scene that starts at or before `frame`.
std::size_t SceneAt(const std::vector<int64_t> &starts, int64_t frame) {
    std::size_t i = 0;
    while (i + 1 < starts.size() && starts[i + 1] <= frame) ++i;
    return i;
}

bool CopySplit(const std::string &input, const std::vector<int64_t> &starts, int64_t end_frame,
               const SplitOptions &options,
               std::vector<SplitPiece> *pieces, std::string *error) {
    int video = -1;
    auto format = OpenInput(input, &video, error);
    if (!format) return false;
    const AVStream *stream = format->streams[video];
    const std::string extension = ExtensionFor(input, stream->codecpar->codec_id);
    const std::vector<int> extra = ExtraStreams(format.get(), video, extension, options);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) {
        *error = "out of memory";
        return false;
    }
    std::unique_ptr<Piece> piece;
    // Audio and subtitles follow by time: a packet before the piece's start
    // still goes to the piece before, which stays open until every such
    // stream has passed that start.
    std::unique_ptr<Piece> previous;
    std::vector<bool> passed;
    int64_t piece_start_us = 0, stop_us = INT64_MAX;
    std::size_t scene = 0;
    int64_t frame = 0;  // packets of the stream so far: frames, in decode order
    for (;;) {
        const int rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        if (packet->stream_index != video) {
            const int k = ExtraIndex(extra, packet->stream_index);
            const int64_t t = k < 0 ? INT64_MIN : PacketUs(packet.get(), format->streams[packet->stream_index]->time_base);
            bool written = true;
            if (k >= 0 && piece && t != INT64_MIN && t < stop_us) {
                if (t >= piece_start_us) {
                    written = piece->WriteExtra(packet.get(), static_cast<std::size_t>(k), error);
                    passed[static_cast<std::size_t>(k)] = true;
                    if (previous && std::find(passed.begin(), passed.end(), false) == passed.end()) {
                        written = written && previous->Close(error);
                        previous.reset();
                    }
                } else if (previous) {
                    written = previous->WriteExtra(packet.get(), static_cast<std::size_t>(k), error);
                }
            }
            av_packet_unref(packet.get());
            if (!written) return false;
            continue;
        }
        if (frame == end_frame) stop_us = PacketUs(packet.get(), stream->time_base);
        // Before a keyframe of a closed GOP, the packets so far are exactly
        // the frames before it in presentation order too.
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        // Frames outside the analysed range (--start, --end) are left out.
        if ((!piece && (!key || frame < starts.front())) || frame >= end_frame) {
            ++frame;
            av_packet_unref(packet.get());
            if (frame > end_frame) break;
            continue;
        }
        if (!piece || (key && scene + 1 < starts.size() && starts[scene + 1] <= frame)) {
            if (previous && !previous->Close(error)) return false;
            previous.reset();
            if (extra.empty() && piece && !piece->Close(error)) return false;
            if (!extra.empty()) previous = std::move(piece);
            passed.assign(extra.size(), false);
            scene = SceneAt(starts, frame);
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            SplitPiece p;
            p.scene = static_cast<int64_t>(scene) + 1;
            p.path = PiecePath(options, extension, p.scene);
            p.first_frame = frame;
            p.start_us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
            piece = std::make_unique<Piece>();
            if (!piece->Open(p.path, stream->codecpar, stream->time_base, StreamsOf(format.get(), extra), error))
                return false;
            piece_start_us = p.start_us;
            pieces->push_back(p);
        }
        ++frame;
        ++pieces->back().frames;
        const bool written = piece->Write(packet.get(), true, error);
        av_packet_unref(packet.get());
        if (!written) return false;
    }
    if (previous && !previous->Close(error)) return false;
    return !piece || piece->Close(error);
}

// Encodes the frames of one piece.
class EncodedPiece {
public:
    bool Open(const std::string &path, const AVFrame *first, AVRational rate, const SplitOptions &options,
              const std::vector<const AVStream *> &extra, std::string *error) {
        const std::string name = options.encoder.empty() ? SplitEncoderName() : options.encoder;
        const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str());
        if (!codec) {
            *error = "no " + name + " encoder";
            return false;
        }
        encoder_.reset(avcodec_alloc_context3(codec));
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!encoder_ || !frame_ || !packet_) {
            *error = "out of memory";
            return false;
        }
        encoder_->width = first->width;
        encoder_->height = first->height;
        // 4:2:0 where the encoder takes it (every player does), else its first format.
        encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
        if (codec->pix_fmts) {
            bool has = false;
            for (const AVPixelFormat *f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) has |= *f == AV_PIX_FMT_YUV420P;
            if (!has) encoder_->pix_fmt = codec->pix_fmts[0];
        }
        encoder_->time_base = av_inv_q(rate);
        encoder_->framerate = rate;
        encoder_->sample_aspect_ratio = first->sample_aspect_ratio;
        if (codec->id == AV_CODEC_ID_MPEG4 && options.args.empty()) {
            encoder_->flags |= AV_CODEC_FLAG_QSCALE;
            encoder_->global_quality = FF_QP2LAMBDA * 3;
        }
        // The options given, each of which the encoder must take.
        AVDictionary *settings = nullptr;
        if (options.crf >= 0) av_dict_set_int(&settings, "crf", options.crf, 0);
        if (!options.preset.empty()) av_dict_set(&settings, "preset", options.preset.c_str(), 0);
        std::istringstream words(options.args);
        for (std::string key, value; words >> key >> value;) av_dict_set(&settings, key.c_str() + 1, value.c_str(), 0);
        // The muxer is opened first to learn whether it wants global headers.
        AVFormatContext *probe = nullptr;
        if (avformat_alloc_output_context2(&probe, nullptr, nullptr, path.c_str()) >= 0 && probe) {
            if (probe->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            avformat_free_context(probe);
        }
        int rc = avcodec_open2(encoder_.get(), codec, &settings);
        const AVDictionaryEntry *unused = av_dict_get(settings, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        const std::string unknown = unused ? unused->key : "";
        av_dict_free(&settings);
        if (rc < 0) {
            *error = path + ": " + AvError(rc);
            return false;
        }
        if (!unknown.empty()) {
            *error = "the " + name + " encoder has no option '" + unknown + "'";
            return false;
        }
        frame_->format = encoder_->pix_fmt;
        frame_->width = first->width;
        frame_->height = first->height;
        rc = av_frame_get_buffer(frame_.get(), 0);
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        AVCodecParameters *params = avcodec_parameters_alloc();
        if (!params) {
            *error = "out of memory";
            return false;
        }
        avcodec_parameters_from_context(params, encoder_.get());
        const bool opened = piece_.Open(path, params, encoder_->time_base, extra, error);
        avcodec_parameters_free(&params);
        return opened;
    }

    Piece &piece() { return piece_; }

    bool Add(const AVFrame *decoded, std::string *error) {
        int rc = av_frame_make_writable(frame_.get());
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        scale_.reset(sws_getCachedContext(scale_.release(), decoded->width, decoded->height,
                                          static_cast<AVPixelFormat>(decoded->format), frame_->width, frame_->height,
                                          static_cast<AVPixelFormat>(frame_->format), SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
        if (!scale_) {
            *error = "cannot convert its pixel format";
            return false;
        }
        sws_scale(scale_.get(), decoded->data, decoded->linesize, 0, decoded->height, frame_->data,
                  frame_->linesize);
        frame_->pts = frames_++;
        return Send(frame_.get(), error);
    }

    bool Close(std::string *error) { return Send(nullptr, error) && piece_.Close(error); }

private:
    bool Send(const AVFrame *frame, std::string *error) {
        int rc = avcodec_send_frame(encoder_.get(), frame);
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
            if (packet_->duration == 0) packet_->duration = 1;
            const bool written = piece_.Write(packet_.get(), false, error);
            av_packet_unref(packet_.get());
            if (!written) return false;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            *error = AvError(rc);
            return false;
        }
        return true;
    }

    std::unique_ptr<AVCodecContext, CodecDeleter> encoder_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    std::unique_ptr<SwsContext, ScaleDeleter> scale_;
    Piece piece_;
    int64_t frames_ = 0;
};

bool ExactSplit(const std::string &input, const std::vector<int64_t> &starts, int64_t end_frame,
                const SplitOptions &options,
                std::vector<SplitPiece> *pieces, std::string *error) {
    int video = -1;
    auto format = OpenInput(input, &video, error);
    if (!format) return false;
    const AVStream *stream = format->streams[video];
    const AVCodec *encoder =
        avcodec_find_encoder_by_name(options.encoder.empty() ? SplitEncoderName() : options.encoder.c_str());
    const std::string extension = ExtensionFor(input, encoder ? encoder->id : AV_CODEC_ID_MPEG4);
    const std::vector<int> extra = ExtraStreams(format.get(), video, extension, options);
    // Audio and subtitle packets wait here until the piece their time falls
    // in is known: the decoder gives frames some packets after reading them.
    struct Waiting {
        std::unique_ptr<AVPacket, PacketDeleter> packet;
        std::size_t k;
        int64_t us;
    };
    std::deque<Waiting> waiting;
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecDeleter> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!codec || !packet || !frame) {
        *error = decoder ? "out of memory" : "no decoder for its video stream";
        return false;
    }
    int rc = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (rc >= 0) {
        codec->pkt_timebase = stream->time_base;
        rc = avcodec_open2(codec.get(), decoder, nullptr);
    }
    if (rc < 0) {
        *error = AvError(rc);
        return false;
    }
    // The rate the analysis used, so that the pieces' timecodes agree.
    const Rational chosen = StreamFrameRate({stream->avg_frame_rate.num, stream->avg_frame_rate.den},
                                            {stream->r_frame_rate.num, stream->r_frame_rate.den});
    AVRational rate{static_cast<int>(chosen.num), static_cast<int>(chosen.den)};
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    std::unique_ptr<EncodedPiece> piece;
    std::size_t next = 0;  // the next scene to start
    int64_t index = 0;
    // Writes the waiting packets before `until_us` to the piece (or drops
    // them when there is none).
    const auto flush = [&](int64_t until_us) {
        while (!waiting.empty() && waiting.front().us < until_us) {
            Waiting w = std::move(waiting.front());
            waiting.pop_front();
            if (piece && w.us >= piece->piece().OriginUs() && !piece->piece().WriteExtra(w.packet.get(), w.k, error))
                return false;
        }
        return true;
    };
    const auto frame_us = [&](const AVFrame *f) {
        const int64_t ts = f->best_effort_timestamp;
        return ts == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
    };
    const auto take = [&](const AVFrame *f) {
        if (index < starts.front() || index >= end_frame) {
            // Before the first piece nothing waits; after the last, nothing more goes in.
            if (index < starts.front() && !flush(frame_us(f))) return false;
            if (index == end_frame && !flush(frame_us(f))) return false;
            ++index;
            return true;
        }
        if (next < starts.size() && index >= starts[next]) {
            if (!flush(frame_us(f))) return false;
            if (piece && !piece->Close(error)) return false;
            SplitPiece p;
            p.scene = static_cast<int64_t>(next) + 1;
            p.path = PiecePath(options, extension, p.scene);
            p.first_frame = index;
            const int64_t ts = f->best_effort_timestamp;
            p.start_us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
            piece = std::make_unique<EncodedPiece>();
            if (!piece->Open(p.path, f, rate, options, StreamsOf(format.get(), extra), error)) return false;
            piece->piece().SetOriginUs(p.start_us);
            pieces->push_back(p);
            ++next;
        }
        ++index;
        ++pieces->back().frames;
        return piece->Add(f, error);
    };
    const auto drain = [&]() {
        int r;
        while ((r = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            const bool ok = take(frame.get());
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
        return true;
    };
    for (;;) {
        rc = av_read_frame(format.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        if (packet->stream_index == video) {
            // Damaged packets are skipped, as the analysis skipped them.
            avcodec_send_packet(codec.get(), packet.get());
            if (!drain()) return false;
        } else if (const int k = ExtraIndex(extra, packet->stream_index); k >= 0 && index < end_frame) {
            const int64_t us = PacketUs(packet.get(), format->streams[packet->stream_index]->time_base);
            std::unique_ptr<AVPacket, PacketDeleter> copy(av_packet_clone(packet.get()));
            if (!copy) {
                *error = "out of memory";
                return false;
            }
            if (us != INT64_MIN) waiting.push_back({std::move(copy), static_cast<std::size_t>(k), us});
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    if (!drain()) return false;
    if (index <= end_frame && !flush(INT64_MAX)) return false;
    return !piece || piece->Close(error);
}

}  // namespace

std::string CheckSplitEncoder(const std::string &name) {
    const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec) return "no encoder named '" + name + "' in the linked libavcodec";
    if (codec->type != AVMEDIA_TYPE_VIDEO) return "'" + name + "' is not a video encoder";
    return "";
}

const char *SplitEncoderName() { return avcodec_find_encoder_by_name("libx264") ? "libx264" : "mpeg4"; }

bool SplitScenes(const std::string &input, const std::vector<int64_t> &scene_starts, int64_t end_frame,
                 const SplitOptions &options, std::vector<SplitPiece> *pieces, std::string *error) {
    pieces->clear();
    if (scene_starts.empty()) return true;
    return options.exact ? ExactSplit(input, scene_starts, end_frame, options, pieces, error)
                         : CopySplit(input, scene_starts, end_frame, options, pieces, error);
}

}  // namespace scdetect
