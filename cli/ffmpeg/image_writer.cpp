#include "ffmpeg/image_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/common.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/av_handles.h"
#include "output/replaced_file.h"

namespace scdetect {

namespace {

const char *EncoderName(ImageFormat format) {
    switch (format) {
        case ImageFormat::kJpeg: return "mjpeg";
        case ImageFormat::kWebp: return "libwebp";
        default: return "png";
    }
}

// Turns packed pixels clockwise by 90, 180 or 270 degrees into `out`,
// whose buffer is reused.
void Rotate(const Image &in, int rotation, Image *out) {
    out->channels = in.channels;
    out->planar_format = -1;
    const bool swap = rotation == 90 || rotation == 270;
    out->width = swap ? in.height : in.width;
    out->height = swap ? in.width : in.height;
    out->pixels.resize(in.pixels.size());
    const int c = in.channels;
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
            int32_t ox, oy;
            if (rotation == 90) ox = in.height - 1 - y, oy = x;
            else if (rotation == 180) ox = in.width - 1 - x, oy = in.height - 1 - y;
            else ox = y, oy = in.width - 1 - x;
            const std::size_t from = (static_cast<std::size_t>(y) * in.width + x) * c;
            const std::size_t to = (static_cast<std::size_t>(oy) * out->width + ox) * c;
            for (int k = 0; k < c; ++k) out->pixels[to + k] = in.pixels[from + k];
        }
}

// Planes as decoded to packed RGB of the same size, in `out`, whose
// buffer and scaler `*sws` are reused.
bool ToPacked(const Image &in, SwsContext **sws, Image *out) {
    const auto format = static_cast<AVPixelFormat>(in.planar_format);
    *sws = sws_getCachedContext(*sws, in.width, in.height, format, in.width, in.height, AV_PIX_FMT_RGB24,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!*sws) return false;
    // swscale writes whole vectors: padded rows, packed afterwards in place.
    const int stride = FFALIGN(in.width * 3, 64);
    out->pixels.resize(static_cast<std::size_t>(stride) * in.height + 64);
    const uint8_t *planes[4];
    for (int p = 0; p < 4; ++p) planes[p] = in.strides[p] ? in.pixels.data() + in.offsets[p] : nullptr;
    uint8_t *dst[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {stride, 0, 0, 0};
    sws_scale(*sws, planes, in.strides, 0, in.height, dst, dst_stride);
    const std::size_t row = static_cast<std::size_t>(in.width) * 3;
    for (int32_t y = 1; y < in.height; ++y)
        std::memmove(out->pixels.data() + row * y, out->pixels.data() + static_cast<std::size_t>(stride) * y, row);
    out->pixels.resize(row * in.height);
    out->width = in.width;
    out->height = in.height;
    out->channels = 3;
    out->planar_format = -1;
    return true;
}

// Limited-range 4:2:0 planes (luma 16 to 235, chroma 16 to 240 about 128)
// into the full-range planes of `frame`, rounded to nearest; full-range
// planes (`limited` false) are copied.
void ToFullRange(const uint8_t *const planes[4], const int strides[4], bool limited, int32_t width, int32_t height,
                 AVFrame *frame) {
    struct Tables {
        uint8_t luma[256], chroma[256];
        Tables() {
            for (int v = 0; v < 256; ++v) {
                const long y = std::lround((v - 16) * 255.0 / 219.0);
                const long c = 128 + std::lround((v - 128) * 255.0 / 224.0);
                luma[v] = static_cast<uint8_t>(std::clamp(y, 0L, 255L));
                chroma[v] = static_cast<uint8_t>(std::clamp(c, 0L, 255L));
            }
        }
    };
    static const Tables tables;
    for (int p = 0; p < 3; ++p) {
        const int32_t w = p == 0 ? width : AV_CEIL_RSHIFT(width, 1);
        const int32_t h = p == 0 ? height : AV_CEIL_RSHIFT(height, 1);
        if (!limited) {
            av_image_copy_plane(frame->data[p], frame->linesize[p], planes[p], strides[p], w, h);
            continue;
        }
        const uint8_t *table = p == 0 ? tables.luma : tables.chroma;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t *in = planes[p] + static_cast<std::ptrdiff_t>(strides[p]) * y;
            uint8_t *out = frame->data[p] + static_cast<std::ptrdiff_t>(frame->linesize[p]) * y;
            for (int32_t x = 0; x < w; ++x) out[x] = table[in[x]];
        }
    }
}

int32_t Scaled(int64_t value, int64_t num, int64_t den) {
    const int64_t v = (value * num + den / 2) / den;
    return static_cast<int32_t>(v < 1 ? 1 : v > 32768 ? 32768 : v);
}

}  // namespace

std::optional<ImageFormat> ParseImageFormat(std::string_view name, std::string *error) {
    std::optional<ImageFormat> format;
    if (name == "png") format = ImageFormat::kPng;
    if (name == "jpeg" || name == "jpg") format = ImageFormat::kJpeg;
    if (name == "webp") format = ImageFormat::kWebp;
    if (!format) {
        *error = "unknown image format '" + std::string(name) + "' (png, jpeg or webp)";
        return std::nullopt;
    }
    if (!avcodec_find_encoder_by_name(EncoderName(*format))) {
        *error = std::string("this FFmpeg has no ") + EncoderName(*format) + " encoder";
        return std::nullopt;
    }
    return format;
}

namespace {

// Writes encoded images to their files on a thread of its own, in the
// order given, so that the waits for the disk overlap the decoding and
// encoding of the next pictures instead of adding to them. Files are
// written to temporaries and renamed into place in batches, after one sync
// of the file system for the whole batch: a sync per image would make the
// disk's flushes the pace of the run. Buffers go back and forth between the
// two sides, so that no picture allocates one.
class FileCommitter {
public:
    ~FileCommitter() {
        std::string ignored;
        Drain(&ignored);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Queues `*bytes` for `path`, leaving an emptied buffer of an earlier
    // image in its place. False with the first failure of an earlier file
    // (nothing more is written then).
    bool Add(const std::string &path, std::string *bytes, std::string *error) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        // A few files ahead, and never much more than a huge picture's worth.
        changed_.wait(lock, [&] {
            return !failure_.empty() || (queue_.size() < kAhead && queued_bytes_ < kAheadBytes) || queue_.empty();
        });
        if (!failure_.empty()) {
            *error = failure_;
            return false;
        }
        queued_bytes_ += bytes->size();
        queue_.push_back({path, std::move(*bytes)});
        if (!spare_.empty()) {
            *bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        bytes->clear();
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // Waits until every queued file is written and renamed into place,
    // then syncs their directories once. False with the first failure.
    bool Drain(std::string *error) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
        // The writer is idle: the batch and the directories are this side's.
        const std::string failure = CommitBatch(&batch_, !failure_.empty(), &renamed_in_);
        if (failure_.empty()) failure_ = failure;
        batch_bytes_ = 0;
        for (const std::string &file : renamed_in_) SyncDirectoryOf(file);
        renamed_in_.clear();
        if (failure_.empty()) return true;
        *error = failure_;
        return false;
    }

private:
    static constexpr std::size_t kAhead = 4;
    static constexpr std::size_t kAheadBytes = std::size_t{64} << 20;
    static constexpr std::size_t kSpareBytes = std::size_t{16} << 20;  // buffers kept for reuse
    // Files written but not yet in place; few, so that an interrupted run
    // has shown most of its images.
    static constexpr std::size_t kBatchFiles = 16;
    static constexpr std::size_t kBatchBytes = std::size_t{64} << 20;

    struct Pending {
        std::string path, bytes;
    };
    struct Written {
        std::string path;
        std::unique_ptr<ReplacedFile> file;
    };

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Pending file = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            const bool failed = !failure_.empty();  // nothing more is written then
            lock.unlock();
            std::string why;
            std::unique_ptr<ReplacedFile> written = failed ? nullptr : WriteTemporary(file, &why);
            lock.lock();
            busy_ = false;
            queued_bytes_ -= file.bytes.size();
            if (written) {
                batch_bytes_ += file.bytes.size();
                batch_.push_back({file.path, std::move(written)});
            } else if (!failed) {
                failure_ = file.path + ": " + why;
            }
            if (spare_.size() < kAhead && file.bytes.capacity() <= kSpareBytes) spare_.push_back(std::move(file.bytes));
            if (batch_.size() >= kBatchFiles || batch_bytes_ >= kBatchBytes) {
                // The disk's wait without the mutex: the encoding side
                // goes on queueing meanwhile.
                std::vector<Written> batch = std::move(batch_);
                batch_.clear();
                batch_bytes_ = 0;
                busy_ = true;
                const bool skip = !failure_.empty();
                changed_.notify_all();
                lock.unlock();
                const std::string failure = CommitBatch(&batch, skip, &renamed_in_);
                lock.lock();
                busy_ = false;
                if (failure_.empty()) failure_ = failure;
            }
            changed_.notify_all();
        }
    }

    // Never through a link planted in the directory, and never left half
    // written: the image goes to a temporary file, renamed into place once
    // it is on disk (CommitBatch).
    static std::unique_ptr<ReplacedFile> WriteTemporary(const Pending &file, std::string *why) {
        std::unique_ptr<ReplacedFile> out = ReplacedFile::Create(file.path, ReplacedFile::Name::kInDirectory, why);
        if (out) std::fwrite(file.bytes.data(), 1, file.bytes.size(), out->file());
        if (out && !out->Finish(why, false)) out.reset();
        return out;
    }

    // Syncs the batch's files with one sync of each file system they are
    // on, then renames them into place (`renamed_in_`: a file of each
    // directory, synced once at the end). The first failure, or empty; with
    // `skip` (an earlier file failed), nothing is renamed. Files not renamed
    // remove their temporaries.
    static std::string CommitBatch(std::vector<Written> *batch, bool skip, std::vector<std::string> *renamed_in) {
        std::string failure;
        std::vector<std::string> synced;  // a file of each directory synced
        for (Written &file : *batch) {
            const auto directory = std::filesystem::path(file.path).parent_path();
            const auto same_directory = [&](const std::string &other) {
                return std::filesystem::path(other).parent_path() == directory;
            };
            std::string why;
            bool ok = !skip && failure.empty();
            if (ok && std::none_of(synced.begin(), synced.end(), same_directory)) {
                ok = SyncFileSystemOf(file.path, &why);
                synced.push_back(file.path);
            }
            ok = ok && file.file->Rename(&why, false);
            if (!ok && !skip && failure.empty()) failure = file.path + ": " + why;
            if (ok && std::none_of(renamed_in->begin(), renamed_in->end(), same_directory))
                renamed_in->push_back(file.path);
        }
        batch->clear();
        return failure;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    std::vector<std::string> spare_;
    std::size_t queued_bytes_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::string failure_;  // the first file that could not be written, and why
    std::vector<Written> batch_;  // written, not yet synced and renamed
    std::size_t batch_bytes_ = 0;
    std::vector<std::string> renamed_in_;  // a file of each directory to sync
    std::thread thread_;
};

// Pictures up to this many samples (a 4K frame's 8.3 million, and more)
// keep their encoder and frame for the next.
constexpr int64_t kKeptSamples = int64_t{16} << 20;

class CachingImageWriter final : public ImageWriter {
public:
    ~CachingImageWriter() override {
        sws_freeContext(st_.scale);
        sws_freeContext(st_.to_packed);
    }
    bool Write(const std::string &path, const Image &image, const Display &display, const ImageSettings &settings,
               std::string *error) override;
    bool Finish(std::string *error) override { return files_.Drain(error); }

private:
    struct State {
        Image packed;  // planes made RGB to be turned
        SwsContext *to_packed = nullptr;
        Image rotated;
        // The encoder for the last format, size and quality, with its frame.
        std::unique_ptr<AVCodecContext, CodecDeleter> encoder;
        ImageFormat format = ImageFormat::kPng;
        int quality = 0;
        std::unique_ptr<AVFrame, FrameDeleter> frame;
        std::unique_ptr<AVPacket, PacketDeleter> packet;
        SwsContext *scale = nullptr;
        int64_t pts = 0;
        std::string bytes;
    };
    State st_;
    FileCommitter files_;
};

bool CachingImageWriter::Write(const std::string &path, const Image &image, const Display &display,
                               const ImageSettings &settings, std::string *error) {
    State &st = st_;
    // Planes as decoded go to the encoder's format in one conversion; only a
    // picture to be turned is made RGB first.
    const Image *unturned = &image;
    if (image.planar_format >= 0 && display.rotation != 0) {
        if (!ToPacked(image, &st.to_packed, &st.packed)) {
            *error = "cannot convert the picture";
            return false;
        }
        unturned = &st.packed;
    }
    if (display.rotation != 0) Rotate(*unturned, display.rotation, &st.rotated);
    const Image &turned = display.rotation != 0 ? st.rotated : image;
    // The sample aspect ratio stretches the stored width (the height once turned).
    const bool swap = display.rotation == 90 || display.rotation == 270;
    int64_t shown_w = turned.width, shown_h = turned.height;
    if (display.sar_num > 0 && display.sar_den > 0) {
        if (swap)
            shown_h = Scaled(turned.height, display.sar_num, display.sar_den);
        else
            shown_w = Scaled(turned.width, display.sar_num, display.sar_den);
    }
    int32_t width = settings.width, height = settings.height;
    if (width == 0 && height == 0) width = static_cast<int32_t>(shown_w), height = static_cast<int32_t>(shown_h);
    else if (width == 0) width = Scaled(shown_w, height, shown_h);
    else if (height == 0) height = Scaled(shown_h, width, shown_w);

    const bool gray = turned.channels == 1;
    AVPixelFormat target = settings.format == ImageFormat::kPng ? (gray ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGB24)
                           : settings.format == ImageFormat::kJpeg ? AV_PIX_FMT_YUVJ420P
                                                                   : AV_PIX_FMT_YUV420P;
    const auto fail = [&](int rc) {
        st.encoder.reset();
        *error = path + ": " + AvError(rc);
        return false;
    };
    if (!st.encoder || st.format != settings.format || st.quality != settings.quality ||
        st.encoder->width != width || st.encoder->height != height || st.encoder->pix_fmt != target) {
        st.encoder.reset();
        const AVCodec *codec = avcodec_find_encoder_by_name(EncoderName(settings.format));
        if (!codec) {
            *error = std::string("no ") + EncoderName(settings.format) + " encoder";
            return false;
        }
        std::unique_ptr<AVCodecContext, CodecDeleter> encoder(avcodec_alloc_context3(codec));
        if (!st.frame) st.frame.reset(av_frame_alloc());
        if (!st.packet) st.packet.reset(av_packet_alloc());
        if (!encoder || !st.frame || !st.packet) {
            *error = "out of memory";
            return false;
        }
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = target;
        encoder->time_base = AVRational{1, 25};
        if (settings.format == ImageFormat::kJpeg) {
            // Quality 100 is qscale 1, 1 is 31.
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
            encoder->global_quality = FF_QP2LAMBDA * (1 + (100 - settings.quality) * 30 / 99);
            encoder->qmin = encoder->qmax = 1 + (100 - settings.quality) * 30 / 99;
        } else if (settings.format == ImageFormat::kWebp) {
            encoder->global_quality = FF_QP2LAMBDA * settings.quality;
            encoder->flags |= AV_CODEC_FLAG_QSCALE;
        }
        int rc = avcodec_open2(encoder.get(), codec, nullptr);
        if (rc < 0) return fail(rc);
        av_frame_unref(st.frame.get());
        st.frame->format = target;
        st.frame->width = width;
        st.frame->height = height;
        rc = av_frame_get_buffer(st.frame.get(), 0);
        if (rc < 0) return fail(rc);
        st.encoder = std::move(encoder);
        st.format = settings.format;
        st.quality = settings.quality;
    }
    // The encoder gave the frame back with the last packet; should it
    // still hold it, this copies it away.
    int rc = av_frame_make_writable(st.frame.get());
    if (rc < 0) return fail(rc);
    const uint8_t *planes[4] = {turned.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {turned.width * turned.channels, 0, 0, 0};
    AVPixelFormat from = gray ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGB24;
    if (turned.planar_format >= 0) {
        from = static_cast<AVPixelFormat>(turned.planar_format);
        for (int p = 0; p < 4; ++p) {
            planes[p] = turned.strides[p] ? turned.pixels.data() + turned.offsets[p] : nullptr;
            strides[p] = turned.strides[p];
        }
    }
    if (target == AV_PIX_FMT_YUVJ420P && width == turned.width && height == turned.height &&
        (from == AV_PIX_FMT_YUV420P || from == AV_PIX_FMT_YUVJ420P)) {
        // The commonest case, a JPEG of a 4:2:0 frame as large as it is:
        // the planes as they are, limited range stretched to full by table.
        ToFullRange(planes, strides, from == AV_PIX_FMT_YUV420P, width, height, st.frame.get());
    } else {
        st.scale = sws_getCachedContext(st.scale, turned.width, turned.height, from, width, height, target,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!st.scale) {
            *error = "cannot scale the picture";
            return false;
        }
        sws_scale(st.scale, planes, strides, 0, turned.height, st.frame->data, st.frame->linesize);
    }
    // Times that go on, as an encoder fed frame after frame expects.
    st.frame->pts = st.pts++;
    st.bytes.clear();
    // Still-image encoders give each frame's packet at once and can go on;
    // one that holds frames back is drained and made again next time.
    const bool delays = st.encoder->codec->capabilities & AV_CODEC_CAP_DELAY;
    AVCodecContext *encoder = st.encoder.get();
    rc = avcodec_send_frame(encoder, st.frame.get());
    if (rc >= 0 && delays) rc = avcodec_send_frame(encoder, nullptr);
    while (rc >= 0 && (rc = avcodec_receive_packet(encoder, st.packet.get())) >= 0) {
        st.bytes.append(reinterpret_cast<const char *>(st.packet->data), static_cast<std::size_t>(st.packet->size));
        av_packet_unref(st.packet.get());
    }
    if (delays || rc != AVERROR(EAGAIN)) st.encoder.reset();
    if (rc != (delays ? AVERROR_EOF : AVERROR(EAGAIN)) || st.bytes.empty()) {
        st.encoder.reset();
        *error = path + ": the image could not be encoded";
        return false;
    }
    // An encoder and frame for huge pictures are not kept: the next
    // picture's conversion would hold them beside two more frames' worth.
    if (static_cast<int64_t>(width) * height > kKeptSamples) {
        st.encoder.reset();
        st.frame.reset();
    }
    return files_.Add(path, &st.bytes, error);
}

}  // namespace

std::unique_ptr<ImageWriter> MakeImageWriter(std::string *) { return std::make_unique<CachingImageWriter>(); }

}  // namespace scdetect
