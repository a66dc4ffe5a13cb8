// Owners for FFmpeg's objects and its error texts, for the units that call
// FFmpeg directly (only inside scdetect_ffmpeg).
#ifndef SCDETECT_AV_HANDLES_H
#define SCDETECT_AV_HANDLES_H

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace scdetect {

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputDeleter {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScaleDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

}  // namespace scdetect

#endif  // SCDETECT_AV_HANDLES_H
