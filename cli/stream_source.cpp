// YUV4MPEG2 and raw gray frames: each frame's luma plane is read straight
// into its ring slot; the chroma planes are skipped unless thumbnails need
// them.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "byte_source.h"
#include "frame_source.h"
#include "picture.h"
#include "y4m.h"

namespace scdetect {

std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSpec &spec, std::string *error);

namespace {

class StreamSource final : public FrameSource {
public:
    // `file` is owned unless it is standard input.
    StreamSource(std::FILE *file, const InputSpec &spec) : file_(file), bytes_(file) {
        if (spec.raw) {
            header_.size = *spec.raw;
            header_.rate = spec.rate;
            header_.colour = Y4mColour::kMono;
            header_.planes = 0;
            header_.luma_bytes = static_cast<std::size_t>(spec.raw->width) * spec.raw->height;
        } else {
            y4m_.emplace(bytes_);
        }
        keep_colour_ = spec.keep_colour;
    }
    ~StreamSource() override {
        if (file_ != stdin) std::fclose(file_);
    }

    bool Start(std::string *error) {
        if (y4m_) {
            if (!y4m_->ReadHeader(error)) return false;
            header_ = y4m_->header();
        }
        if (header_.planes == 0) keep_colour_ = false;
        frame_bytes_ = header_.luma_bytes + header_.chroma_bytes;
        struct stat st;
        if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
            // Y4M frames usually carry a bare 6-byte "FRAME\n" header.
            const off_t here = ftello(file_);
            const auto per_frame = static_cast<off_t>(frame_bytes_ + (y4m_ ? 6 : 0));
            if (here >= 0) count_hint_ = static_cast<int64_t>((st.st_size - here) / per_frame);
        }
        return true;
    }

    Status Next(int slot, FrameView *view, std::string *error) override {
        if (failed_) return Status::kError;
        std::vector<uint8_t> &buffer = slots_[slot];
        const std::size_t want = keep_colour_ ? frame_bytes_ : header_.luma_bytes;
        if (buffer.size() != want) buffer.resize(want);
        const auto pts = FrameTimeUs(frames_, header_.rate);
        if (!pts) {
            *error = "timestamp of frame " + std::to_string(frames_) + " is out of range";
            failed_ = true;
            return Status::kError;
        }
        Status status;
        if (y4m_) {
            switch (y4m_->ReadFrame(buffer.data(), keep_colour_ ? buffer.data() + header_.luma_bytes : nullptr,
                                    error)) {
                case Y4mReader::Status::kFrame: status = Status::kFrame; break;
                case Y4mReader::Status::kEnd: status = Status::kEnd; break;
                default: status = Status::kError; break;
            }
        } else {
            const std::size_t got = bytes_.Read(buffer.data(), header_.luma_bytes);
            if (got == header_.luma_bytes) {
                status = Status::kFrame;
            } else if (got == 0 && !bytes_.Failed()) {
                status = Status::kEnd;
            } else {
                *error = (bytes_.Failed() ? "read error" : "truncated frame") + std::string(" at frame ") +
                         std::to_string(frames_) + " (" + std::to_string(got) + " of " +
                         std::to_string(header_.luma_bytes) + " bytes)";
                status = Status::kError;
            }
        }
        if (status == Status::kError) failed_ = true;
        if (status != Status::kFrame) return status;
        *view = FrameView{buffer.data(), header_.size.width, header_.size.width, header_.size.height, *pts};
        ++frames_;
        return Status::kFrame;
    }

    FrameSize size() const override { return header_.size; }
    int64_t FrameCountHint() const override { return count_hint_; }
    int64_t EndTimeUs() const override { return FrameTimeUs(frames_, header_.rate).value_or(0); }

    bool Picture(int slot, Image *image, std::string *error) override {
        const uint8_t *luma = slots_[slot].data();
        const int32_t w = header_.size.width, h = header_.size.height;
        if (!keep_colour_) {
            image->width = w;
            image->height = h;
            image->channels = 1;
            image->pixels.assign(luma, luma + header_.luma_bytes);
            return true;
        }
        const std::size_t chroma_plane =
            static_cast<std::size_t>(header_.chroma_width) * header_.chroma_height;
        const uint8_t *planes[4] = {luma, luma + header_.luma_bytes,
                                    luma + header_.luma_bytes + chroma_plane,
                                    luma + header_.luma_bytes + 2 * chroma_plane};
        const int strides[4] = {w, header_.chroma_width, header_.chroma_width, w};
        AVPixelFormat format = AV_PIX_FMT_YUV420P;
        switch (header_.colour) {
            case Y4mColour::k411: format = AV_PIX_FMT_YUV411P; break;
            case Y4mColour::k422: format = AV_PIX_FMT_YUV422P; break;
            case Y4mColour::k444: format = AV_PIX_FMT_YUV444P; break;
            case Y4mColour::k444Alpha: format = AV_PIX_FMT_YUVA444P; break;
            default: break;
        }
        return ConvertPicture(planes, strides, format, w, h, image, error);
    }

private:
    std::FILE *file_;
    FileByteSource bytes_;
    std::optional<Y4mReader> y4m_;
    Y4mHeader header_;
    bool keep_colour_ = false;
    bool failed_ = false;
    std::size_t frame_bytes_ = 0;
    int64_t frames_ = 0;
    int64_t count_hint_ = -1;
    std::vector<uint8_t> slots_[kRingSize];
};

std::string SystemError() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const InputSpec &spec, std::string *error) {
    const bool from_stdin = spec.path == "-";
    std::FILE *file = from_stdin ? stdin : std::fopen(spec.path.c_str(), "rb");
    if (!file) {
        *error = SystemError();
        return nullptr;
    }
    if (!spec.raw && !from_stdin) {
        // Files that start like a YUV4MPEG2 stream go to the built-in reader
        // (when the file can be rewound), everything else to FFmpeg.
        char magic[10] = {};
        const std::size_t got = std::fread(magic, 1, sizeof magic, file);
        if (got == 0) {
            *error = std::ferror(file) ? SystemError() : "empty input";
            std::fclose(file);
            return nullptr;
        }
        const bool y4m = got == sizeof magic && std::memcmp(magic, "YUV4MPEG2 ", 10) == 0;
        if (!y4m || fseeko(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return OpenFfmpegSource(spec, error);
        }
    }
    auto source = std::make_unique<StreamSource>(file, spec);
    if (!source->Start(error)) return nullptr;
    return source;
}

}  // namespace scdetect
