/*
 * Cuts a video into one file per scene, in one of two ways. CopySplit passes compressed packets
 * on, so it cuts at keyframes and a piece can run past its scene's end. ExactSplit decodes the
 * input and encodes it again, so a piece can start at any frame. Both read the input once, count
 * frames from 0, and close one piece before opening the next. Piece writes an output file and
 * removes it again unless Close succeeded; EncodedPiece puts a scaler and an encoder in front of a
 * Piece.
 */
#include "split.h"

#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "av_handles.h"
#include "option_values.h"

namespace scdetect {

namespace {

// The input's extension when its muxer can hold `codec`, else mkv, else avi
// (which takes raw video).
std::string ExtensionFor(const std::string &input, AVCodecID codec) {
    std::string extension;
    // Searching for the slash as well keeps a dot in a directory name out: "a.b/clip" has no
    // extension, "clip.MP4" gives mp4.
    const std::size_t dot = input.find_last_of("./");
    if (dot != std::string::npos && input[dot] == '.') extension = input.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const std::string &candidate : {extension, std::string("mkv")}) {
        const AVOutputFormat *muxer =
            candidate.empty() ? nullptr : av_guess_format(nullptr, ("x." + candidate).c_str(), nullptr);
        // A negative answer, from a muxer that cannot tell, counts as no.
        if (muxer && avformat_query_codec(muxer, codec, FF_COMPLIANCE_NORMAL) == 1) return candidate;
    }
    return "avi";
}

// Scene 3 of stem "clip" in "out" gives out/clip-scene-0003.mp4. Four digits are the least, not
// the most: scene 12345 is written in full, and the buffer has room for any int64_t.
std::string PiecePath(const SplitOptions &options, const std::string &extension, int64_t scene) {
    char name[32];
    std::snprintf(name, sizeof name, "-scene-%04lld.", static_cast<long long>(scene));
    return options.dir + "/" + options.stem + name + extension;
}

// One output file with one video stream.
class Piece {
public:
    ~Piece() {
        if (!out_) return;
        // The file was opened here with avio_open, so freeing the context would not close it.
        // After a failed avio_open pb is null, which avio_closep accepts.
        if (!(out_->oformat->flags & AVFMT_NOFILE)) avio_closep(&out_->pb);
        avformat_free_context(out_);
        // A piece that was not finished is not left behind half-written.
        if (!closed_ && opened_) std::remove(path_.c_str());
    }

    // `params` describe the stream; packets come in `time_base`.
    bool Open(const std::string &path, const AVCodecParameters *params, AVRational time_base, std::string *error) {
        // Set before anything can fail, because Fail puts it in front of the message.
        path_ = path;
        int rc = avformat_alloc_output_context2(&out_, nullptr, nullptr, path.c_str());
        if (rc < 0 || !out_) return Fail(rc < 0 ? AvError(rc) : "no muxer for this file name", error);
        stream_ = avformat_new_stream(out_, nullptr);
        if (!stream_) return Fail("out of memory", error);
        // The copy brings along the codec tag of the input's container, which may mean nothing in
        // the output's. It is replaced below; 0 leaves the choice to the muxer.
        rc = avcodec_parameters_copy(stream_->codecpar, params);
        if (rc < 0) return Fail(AvError(rc), error);
        // Raw video is told apart by the fourcc of its pixel format.
        stream_->codecpar->codec_tag =
            params->codec_id == AV_CODEC_ID_RAWVIDEO
                ? avcodec_pix_fmt_to_codec_tag(static_cast<AVPixelFormat>(params->format))
                : 0;
        // Only a wish: avformat_write_header may put another time base into the stream. The base
        // the packets come in is therefore kept apart in in_base_.
        stream_->time_base = time_base;
        in_base_ = time_base;
        if (!(out_->oformat->flags & AVFMT_NOFILE)) {
            rc = avio_open(&out_->pb, path.c_str(), AVIO_FLAG_WRITE);
            if (rc < 0) return Fail(AvError(rc), error);
            // From here on a file exists at path_, and the destructor removes it unless Close
            // succeeds.
            opened_ = true;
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
        // The first known timestamp becomes the origin of the whole piece. With a first packet of
        // dts 900 and pts 1000 the origin is 900, giving dts 0 and pts 100: both move by the same
        // amount, so the reordering distance between them stays.
        if (move && !have_origin_ && ts != AV_NOPTS_VALUE) {
            origin_ = ts;
            have_origin_ = true;
        }
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= origin_;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= origin_;
        // Goes to the base the muxer settled on in Open, so it must follow the shift, which is in
        // units of in_base_. From 1/25 to 1/1000, a pts of 3 becomes 120. The duration is
        // converted too.
        av_packet_rescale_ts(packet, in_base_, stream_->time_base);
        // The output has a single stream, whatever index the video had in the input.
        packet->stream_index = 0;
        // The byte position belonged to the input file; -1 means unknown.
        packet->pos = -1;
        // Takes over the packet's reference and leaves the packet blank, so the callers'
        // av_packet_unref afterwards has nothing left to release.
        const int rc = av_interleaved_write_frame(out_, packet);
        if (rc < 0) return Fail(AvError(rc), error);
        return true;
    }

    // Must be the last call on an opened piece. When the trailer fails closed_ stays false, and
    // the destructor removes the file.
    bool Close(std::string *error) {
        const int rc = av_write_trailer(out_);
        if (rc < 0) return Fail(AvError(rc), error);
        closed_ = true;
        return true;
    }

private:
    bool Fail(const std::string &why, std::string *error) {
        *error = path_ + ": " + why;
        return false;
    }
    std::string path_;
    AVFormatContext *out_ = nullptr;
    AVStream *stream_ = nullptr;
    AVRational in_base_{1, 1};
    int64_t origin_ = 0;
    bool have_origin_ = false;
    bool opened_ = false, closed_ = false;
};

// Returns null with *error set, or the opened input with the index of its video stream in *video.
std::unique_ptr<AVFormatContext, InputDeleter> OpenInput(const std::string &input, int *video, std::string *error) {
    AVFormatContext *raw = nullptr;
    int rc = avformat_open_input(&raw, input.c_str(), nullptr, nullptr);
    // On failure avformat_open_input frees the context and leaves raw null, so the handle is then
    // empty.
    std::unique_ptr<AVFormatContext, InputDeleter> format(raw);
    if (rc >= 0) rc = avformat_find_stream_info(format.get(), nullptr);
    // Returns the stream's index or a negative error, so rc serves as both from here on.
    if (rc >= 0) rc = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (rc < 0) {
        *error = AvError(rc);
        return nullptr;
    }
    *video = rc;
    return format;
}

// Index of the last scene that starts at or before `frame`.
std::size_t SceneAt(const std::vector<int64_t> &starts, int64_t frame) {
    // Needs ascending starts. With starts 0, 100, 250, frame 249 gives 1 and frame 250 gives 2; a
    // frame before the first start gives 0 as well.
    std::size_t i = 0;
    while (i + 1 < starts.size() && starts[i + 1] <= frame) ++i;
    return i;
}

// A scene is cut at the first keyframe at or after its start: with starts 0, 100, 250 and
// keyframes 0, 120, 240, 260, the pieces begin at 0, 120 and 260. Packets of other streams are
// dropped, so the pieces hold video alone.
bool CopySplit(const std::string &input, const std::vector<int64_t> &starts, int64_t end_frame,
               const SplitOptions &options,
               std::vector<SplitPiece> *pieces, std::string *error) {
    int video = -1;
    auto format = OpenInput(input, &video, error);
    if (!format) return false;
    const AVStream *stream = format->streams[video];
    const std::string extension = ExtensionFor(input, stream->codecpar->codec_id);
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) {
        *error = "out of memory";
        return false;
    }
    std::unique_ptr<Piece> piece;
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
            av_packet_unref(packet.get());
            continue;
        }
        // Before a keyframe of a closed GOP, the packets so far are exactly
        // the frames before it in presentation order too.
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        // Frames outside the analysed range (--start, --end) are left out.
        if ((!piece && (!key || frame < starts.front())) || frame >= end_frame) {
            // Left-out packets are counted too, since starts and end_frame count from the
            // beginning of the input.
            ++frame;
            av_packet_unref(packet.get());
            // With end_frame 100, the packet numbered 100 raises the count to 101 and reading
            // stops, without going through the rest of the file.
            if (frame > end_frame) break;
            continue;
        }
        if (!piece || (key && scene + 1 < starts.size() && starts[scene + 1] <= frame)) {
            // Closed before the new Piece takes its place below: destroying an unclosed one would
            // delete its file.
            if (piece && !piece->Close(error)) return false;
            // Searched anew rather than increased by one, as no keyframe may fall into a scene.
            // With starts 0, 100, 250 and keyframes 0 and 300, the second piece is scene 3, and
            // the frames of scene 2 stay in the first piece.
            scene = SceneAt(starts, frame);
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            SplitPiece p;
            p.scene = static_cast<int64_t>(scene) + 1;
            p.path = PiecePath(options, extension, p.scene);
            p.first_frame = frame;
            // In microseconds on the input's own clock: a timestamp of 45000 in a 1/90000 base
            // gives 500000.
            p.start_us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
            piece = std::make_unique<Piece>();
            if (!piece->Open(p.path, stream->codecpar, stream->time_base, error)) return false;
            // Recorded after Open succeeded, so a piece that could not be opened is not listed.
            // back() below relies on an open piece having its entry here.
            pieces->push_back(p);
        }
        ++frame;
        ++pieces->back().frames;
        const bool written = piece->Write(packet.get(), true, error);
        av_packet_unref(packet.get());
        if (!written) return false;
    }
    // No keyframe within the range means no piece, which is success with an empty list.
    return !piece || piece->Close(error);
}

// Encodes the frames of one piece.
class EncodedPiece {
public:
    // `first` sets the picture size for the whole piece. The encoder is opened before piece_,
    // because the output's header needs the parameters the opened encoder provides.
    bool Open(const std::string &path, const AVFrame *first, AVRational rate, std::string *error) {
        const AVCodec *codec = avcodec_find_encoder_by_name(SplitEncoderName());
        if (!codec) {
            *error = std::string("no ") + SplitEncoderName() + " encoder";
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
        encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
        // One tick is one frame, so Add can use a plain frame count as pts: at 25 fps, frame 50 is
        // at 2 s.
        encoder_->time_base = av_inv_q(rate);
        encoder_->framerate = rate;
        encoder_->sample_aspect_ratio = first->sample_aspect_ratio;
        if (codec->id == AV_CODEC_ID_MPEG4) {
            // Selects a constant quantiser, here 3, instead of a target bit rate; global_quality
            // is given in lambda units, hence the factor.
            encoder_->flags |= AV_CODEC_FLAG_QSCALE;
            encoder_->global_quality = FF_QP2LAMBDA * 3;
        }
        // The muxer is opened first to learn whether it wants global headers.
        AVFormatContext *probe = nullptr;
        // A failure here is passed over, since piece_.Open makes the same call and reports it. The
        // flag has to be set before avcodec_open2, which reads it.
        if (avformat_alloc_output_context2(&probe, nullptr, nullptr, path.c_str()) >= 0 && probe) {
            if (probe->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            avformat_free_context(probe);
        }
        int rc = avcodec_open2(encoder_.get(), codec, nullptr);
        if (rc < 0) {
            *error = path + ": " + AvError(rc);
            return false;
        }
        frame_->format = AV_PIX_FMT_YUV420P;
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
        const bool opened = piece_.Open(path, params, encoder_->time_base, error);
        // piece_.Open copied the parameters, so they are freed whether it succeeded or not.
        avcodec_parameters_free(&params);
        return opened;
    }

    bool Add(const AVFrame *decoded, std::string *error) {
        // The encoder may still hold a reference to the picture sent before; this gives frame_ a
        // buffer of its own then, so that scaling does not overwrite a frame waiting to be
        // encoded.
        int rc = av_frame_make_writable(frame_.get());
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        // sws_getCachedContext takes the old context and returns it if nothing changed, else frees
        // it and makes a new one; release() keeps it from being freed twice. An input that changes
        // size midway is thus scaled to the size of the piece.
        scale_.reset(sws_getCachedContext(scale_.release(), decoded->width, decoded->height,
                                          static_cast<AVPixelFormat>(decoded->format), frame_->width, frame_->height,
                                          AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scale_) {
            *error = "cannot convert its pixel format";
            return false;
        }
        sws_scale(scale_.get(), decoded->data, decoded->linesize, 0, decoded->height, frame_->data,
                  frame_->linesize);
        frame_->pts = frames_++;
        return Send(frame_.get(), error);
    }

    // The null frame drains the encoder, and the packets it held back must be written before the
    // trailer. If draining fails the trailer is skipped and the file is removed with the piece.
    bool Close(std::string *error) { return Send(nullptr, error) && piece_.Close(error); }

private:
    bool Send(const AVFrame *frame, std::string *error) {
        int rc = avcodec_send_frame(encoder_.get(), frame);
        if (rc < 0) {
            *error = AvError(rc);
            return false;
        }
        // One frame in does not mean one packet out: the encoder may hold frames back and later
        // give several packets at once.
        while ((rc = avcodec_receive_packet(encoder_.get(), packet_.get())) >= 0) {
            // One tick, the length of a frame in the encoder's time base.
            if (packet_->duration == 0) packet_->duration = 1;
            const bool written = piece_.Write(packet_.get(), false, error);
            av_packet_unref(packet_.get());
            if (!written) return false;
        }
        // EAGAIN asks for the next frame and EOF ends the draining; both are the normal way out of
        // the loop.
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
    const AVCodec *encoder = avcodec_find_encoder_by_name(SplitEncoderName());
    // Without an encoder the MPEG-4 id merely yields some extension; EncodedPiece::Open then
    // reports that the encoder is missing.
    const std::string extension = ExtensionFor(input, encoder ? encoder->id : AV_CODEC_ID_MPEG4);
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
        // Tells the decoder the unit of the packets' timestamps.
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
    // The encoder's time base is the inverse of this rate, so neither part may be zero.
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    std::unique_ptr<EncodedPiece> piece;
    std::size_t next = 0;  // the next scene to start
    int64_t index = 0;
    // Handles one decoded frame, in presentation order. False means an error; a frame outside the
    // range is counted and gives true.
    const auto take = [&](const AVFrame *f) {
        if (index < starts.front() || index >= end_frame) {
            ++index;
            return true;
        }
        // With starts 0, 100, 250, frame 100 finds next at 1, closes the first piece and opens
        // scene 2. The first frame within the range always gets here with next at 0, so a piece is
        // open before Add is reached.
        if (next < starts.size() && index >= starts[next]) {
            if (piece && !piece->Close(error)) return false;
            SplitPiece p;
            p.scene = static_cast<int64_t>(next) + 1;
            p.path = PiecePath(options, extension, p.scene);
            p.first_frame = index;
            const int64_t ts = f->best_effort_timestamp;
            p.start_us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, stream->time_base, AVRational{1, 1000000});
            piece = std::make_unique<EncodedPiece>();
            if (!piece->Open(p.path, f, rate, error)) return false;
            pieces->push_back(p);
            ++next;
        }
        ++index;
        ++pieces->back().frames;
        return piece->Add(f, error);
    };
    // Takes the frames the decoder has ready. Any negative result ends the loop and is no failure;
    // false comes from take alone.
    const auto drain = [&]() {
        int r;
        while ((r = avcodec_receive_frame(codec.get(), frame.get())) >= 0) {
            const bool ok = take(frame.get());
            // Released before the result is looked at, so an error leaves no picture behind in the
            // shared frame.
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
        }
        av_packet_unref(packet.get());
    }
    // A null packet makes the decoder give out the frames it still holds for reordering; without
    // it the last ones would be missing from the final piece.
    avcodec_send_packet(codec.get(), nullptr);
    if (!drain()) return false;
    return !piece || piece->Close(error);
}

}  // namespace

// Depends on what the FFmpeg library was built with. ExactSplit picks the file extension by this
// name and EncodedPiece opens the encoder by it, so the two agree.
const char *SplitEncoderName() { return avcodec_find_encoder_by_name("libx264") ? "libx264" : "mpeg4"; }

bool SplitScenes(const std::string &input, const std::vector<int64_t> &scene_starts, int64_t end_frame,
                 const SplitOptions &options, std::vector<SplitPiece> *pieces, std::string *error) {
    pieces->clear();
    // Both ways read starts.front(), so an empty list must end here.
    if (scene_starts.empty()) return true;
    return options.exact ? ExactSplit(input, scene_starts, end_frame, options, pieces, error)
                         : CopySplit(input, scene_starts, end_frame, options, pieces, error);
}

}  // namespace scdetect
