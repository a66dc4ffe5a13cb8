// YUV4MPEG2 and raw gray frames. A regular file is mapped and each ring slot
// points at its frame in the mapping; standard input, pipes and files that
// cannot be mapped are read, each frame's luma plane straight into the
// storage of its slot. The chroma planes are skipped unless thumbnails need
// them.
#include <cerrno>
#include <cstring>

#include "byte_source.h"
#include "frame_source.h"
#include "mapped_file.h"
#include "picture.h"
#include "y4m.h"

namespace scdetect {

std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSettings &settings, std::string *error);

namespace {

class StreamSource final : public FrameSource {
public:
    // Reads the mapping of the input when there is one, else `file` (owned
    // unless it is standard input).
    StreamSource(std::FILE *file, std::unique_ptr<MappedFile> mapped, const InputSettings &settings)
        : file_(file), mapped_(std::move(mapped)) {
        if (mapped_)
            bytes_ = std::make_unique<MemoryByteSource>(mapped_->data(), mapped_->size());
        else
            bytes_ = std::make_unique<FileByteSource>(file_);
        if (settings.raw) {
            header_.size = *settings.raw;
            header_.rate = settings.rate;
            header_.colour = Y4mColour::kMono;
            header_.planes = 0;
            header_.luma_bytes = static_cast<std::size_t>(settings.raw->width) * settings.raw->height;
        } else {
            y4m_.emplace(*bytes_);
        }
        keep_colour_ = settings.keep_colour;
    }
    ~StreamSource() override {
        if (file_ && file_ != stdin) std::fclose(file_);
    }

    bool Start(std::string *error) {
        if (y4m_) {
            const bool read = y4m_->ReadHeader(error);
            if (!Intact(error) || !read) return false;
            header_ = y4m_->header();
        }
        if (header_.planes == 0) keep_colour_ = false;
        frame_bytes_ = header_.luma_bytes + header_.chroma_bytes;
        // Y4M frames usually carry a bare 6-byte "FRAME\n" header.
        const int64_t left = bytes_->BytesLeft();
        if (left >= 0) count_hint_ = left / static_cast<int64_t>(frame_bytes_ + (y4m_ ? 6 : 0));
        return true;
    }

    Status Next(int slot, FrameView *view, std::string *error) override {
        if (failed_) return Status::kError;
        Slot &s = slots_[slot];
        s.frame = nullptr;
        const std::size_t want = keep_colour_ ? frame_bytes_ : header_.luma_bytes;
        if (!bytes_->InMemory() && s.storage.size() != want) s.storage.resize(want);
        const auto pts = FrameTimeUs(frames_, header_.rate);
        if (!pts) {
            *error = "timestamp of frame " + std::to_string(frames_) + " is out of range";
            failed_ = true;
            return Status::kError;
        }
        const uint8_t *frame = nullptr;
        Status status;
        if (y4m_) {
            switch (y4m_->ReadFrameInPlace(s.storage.data(), keep_colour_, &frame, error)) {
                case Y4mReader::Status::kFrame: status = Status::kFrame; break;
                case Y4mReader::Status::kEnd: status = Status::kEnd; break;
                default: status = Status::kError; break;
            }
        } else {
            const std::size_t got = bytes_->ReadInPlace(header_.luma_bytes, s.storage.data(), &frame);
            if (got == header_.luma_bytes) {
                status = Status::kFrame;
            } else if (got == 0 && !bytes_->Failed()) {
                status = Status::kEnd;
            } else {
                *error = (bytes_->Failed() ? "read error" : "truncated frame") + std::string(" at frame ") +
                         std::to_string(frames_) + " (" + std::to_string(got) + " of " +
                         std::to_string(header_.luma_bytes) + " bytes)";
                status = Status::kError;
            }
        }
        // Nothing parsed from a mapping that changed under the reader counts.
        if (!Intact(error)) status = Status::kError;
        if (status == Status::kError) failed_ = true;
        if (status != Status::kFrame) return status;
        s.frame = frame;
        if (mapped_) mapped_->Release(OldestFrame());
        *view = FrameView{frame, header_.size.width, header_.size.width, header_.size.height, *pts};
        ++frames_;
        return Status::kFrame;
    }

    FrameSize size() const override { return header_.size; }
    int64_t FrameCountHint() const override { return count_hint_; }
    int64_t EndTimeUs() const override { return FrameTimeUs(frames_, header_.rate).value_or(0); }

    // Everything read so far, up to the reader's position, is still in the file.
    bool Intact(std::string *error) const override {
        return !mapped_ ||
               mapped_->Intact(mapped_->size() - static_cast<std::size_t>(bytes_->BytesLeft()), error);
    }

    bool Picture(int slot, Image *image, std::string *error) override {
        const uint8_t *luma = slots_[slot].frame;
        const int32_t w = header_.size.width, h = header_.size.height;
        if (!keep_colour_) {
            image->width = w;
            image->height = h;
            image->channels = 1;
            image->pixels.assign(luma, luma + header_.luma_bytes);
            return Intact(error);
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
        return ConvertPicture(planes, strides, format, w, h, image, error) && Intact(error);
    }

private:
    // A ring slot: the frame it holds, in `storage` or in the mapping.
    struct Slot {
        const uint8_t *frame = nullptr;
        std::vector<uint8_t> storage;
    };

    // Where the oldest frame still held starts; the mapping before it is done.
    const uint8_t *OldestFrame() const {
        const uint8_t *oldest = nullptr;
        for (const Slot &s : slots_)
            if (s.frame && (!oldest || s.frame < oldest)) oldest = s.frame;
        return oldest;
    }

    std::FILE *file_;
    std::unique_ptr<MappedFile> mapped_;
    std::unique_ptr<ByteSource> bytes_;
    std::optional<Y4mReader> y4m_;
    Y4mHeader header_;
    bool keep_colour_ = false;
    bool failed_ = false;
    std::size_t frame_bytes_ = 0;
    int64_t frames_ = 0;
    int64_t count_hint_ = -1;
    Slot slots_[kRingSize];
};

std::string SystemError() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const InputSettings &settings, std::string *error) {
    const bool from_stdin = settings.path == "-";
    std::FILE *file = from_stdin ? stdin : std::fopen(settings.path.c_str(), "rb");
    if (!file) {
        *error = SystemError();
        return nullptr;
    }
    if (!settings.raw && !from_stdin) {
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
            return OpenFfmpegSource(settings, error);
        }
    }
    std::unique_ptr<MappedFile> mapped = from_stdin ? nullptr : MappedFile::Map(fileno(file));
    if (mapped) {
        std::fclose(file);
        file = nullptr;
    }
    auto source = std::make_unique<StreamSource>(file, std::move(mapped), settings);
    if (!source->Start(error)) return nullptr;
    return source;
}

}  // namespace scdetect
