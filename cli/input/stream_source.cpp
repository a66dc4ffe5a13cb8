// YUV4MPEG2 and raw gray frames. From a mapped file read in place each ring
// slot points at its frame in the mapping; otherwise (read by offset, a
// stream) each frame's luma plane is read straight into the storage of its
// slot, the same buffer every frame.
// The chroma planes are skipped unless thumbnails need them.
#include "input/stream_source.h"

#include <algorithm>
#include <cstdint>

#include "input/picture_conversion.h"
#include "input/y4m.h"

namespace scdetect {

namespace {

class StreamSource final : public FrameSource {
public:
    StreamSource(std::unique_ptr<ByteSource> bytes, const InputSettings &settings) : bytes_(std::move(bytes)) {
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
        if (bytes_->NeedsBuffer() && s.storage.size() != want) s.storage.resize(want);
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
        // Nothing parsed from a file that changed under the reader counts.
        if (!Intact(error)) status = Status::kError;
        // Only a frame that is there can have a time out of range.
        const auto pts = FrameTimeUs(frames_, header_.rate);
        if (status == Status::kFrame && !pts) {
            *error = "timestamp of frame " + std::to_string(frames_) + " is out of range";
            status = Status::kError;
        }
        if (status == Status::kError) failed_ = true;
        if (status != Status::kFrame) return status;
        s.frame = frame;
        *view = FrameView{frame, header_.size.width, header_.size.width, header_.size.height, *pts};
        ++frames_;
        return Status::kFrame;
    }

    // Raw frames are skipped without being read; YUV4MPEG2 frames have
    // headers of their own and are passed over one by one by the caller.
    int64_t SeekBefore(const TimePoint &target, int64_t *origin_us) override {
        *origin_us = 0;
        if (y4m_ || frames_ != 0) return 0;
        int64_t frame = target.frame;
        if (!target.is_frame) {
            // The first frame at or after the time.
            const __int128 scaled = static_cast<__int128>(target.time_us) * header_.rate.num;
            const __int128 per = static_cast<__int128>(1000000) * header_.rate.den;
            frame = static_cast<int64_t>(std::min<__int128>((scaled + per - 1) / per, INT64_MAX / 2));
            while (frame > 0 && FrameTimeUs(frame - 1, header_.rate).value_or(INT64_MAX) >= target.time_us) --frame;
        }
        const __int128 bytes = static_cast<__int128>(frame) * header_.luma_bytes;
        if (bytes > static_cast<__int128>(SIZE_MAX)) return 0;
        // Fewer frames than that: the next read finds the end.
        const std::size_t skipped = bytes_->Skip(static_cast<std::size_t>(bytes));
        frames_ = static_cast<int64_t>(skipped / header_.luma_bytes);
        if (skipped % header_.luma_bytes) bytes_->Skip(SIZE_MAX);
        return frames_;
    }

    FrameSize size() const override { return header_.size; }
    int64_t FrameCountHint() const override { return count_hint_; }
    std::optional<Rational> NominalRate() const override { return header_.rate; }
    // An end past the largest time there is saturates instead of wrapping.
    int64_t EndTimeUs() const override { return FrameTimeUs(frames_, header_.rate).value_or(INT64_MAX); }

    bool Intact(std::string *error) const override { return bytes_->Intact(error); }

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
        return ConvertY4mPicture(luma, header_, image, error) && Intact(error);
    }

private:
    // A ring slot: the frame it holds, in `storage` or in the source's memory.
    struct Slot {
        const uint8_t *frame = nullptr;
        std::vector<uint8_t> storage;
    };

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

}  // namespace

std::unique_ptr<FrameSource> OpenStreamSource(std::unique_ptr<ByteSource> bytes, const InputSettings &settings,
                                              std::string *error) {
    auto source = std::make_unique<StreamSource>(std::move(bytes), settings);
    if (!source->Start(error)) return nullptr;
    return source;
}

}  // namespace scdetect
