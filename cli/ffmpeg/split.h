// Cutting an input into one file per scene with FFmpeg's libraries: by
// copying its video packets (pieces start at keyframes) or by re-encoding
// (pieces start at the scenes' own first frames).
#ifndef SCDETECT_SPLIT_H
#define SCDETECT_SPLIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace scdetect {

struct SplitOptions {
    std::string dir;
    // File names: <dir>/<stem>-scene-0001.<extension>, the extension the
    // input's when its muxer can hold the pieces' video, else "mkv".
    std::string stem;
    bool exact = false;  // re-encode instead of copying packets
    // Audio and subtitle streams are copied into the pieces (those the
    // pieces' container can hold), unless this is set.
    bool video_only = false;
    // The encoder of --split-exact and its options: empty for the default
    // (SplitEncoderName()); crf < 0 and an empty preset leave the encoder's
    // own; `args` are "-name value" pairs of the encoder's options.
    std::string encoder;
    int crf = -1;
    std::string preset, args;
};

// Empty when `name` is a video encoder the linked libavcodec has, else why not.
std::string CheckSplitEncoder(const std::string &name);

// One output file and where it landed in the input.
struct SplitPiece {
    int64_t scene = 0;        // the scene whose start it stands for
    std::string path;
    int64_t first_frame = 0;  // index in the input of its first frame
    int64_t frames = 0;
    int64_t start_us = 0;     // its first frame's presentation time in the input, as the container has it
};

// Writes the pieces of the input's best video stream, one per scene given
// by its first frame (ascending), up to frame `end_frame` (exclusive):
// frames before the first scene or from `end_frame` on are left out. Copying moves each boundary
// to the first keyframe at or after the scene's first frame; a scene with
// no keyframe before the next scene's start has no piece of its own (its
// frames stay in the previous piece). False with a message on failure.
bool SplitScenes(const std::string &input, const std::vector<int64_t> &scene_starts, int64_t end_frame,
                 const SplitOptions &options, std::vector<SplitPiece> *pieces, std::string *error);

// The encoder --split-exact uses: "libx264" when the linked libavcodec has
// it, else "mpeg4".
const char *SplitEncoderName();

}  // namespace scdetect

#endif  // SCDETECT_SPLIT_H
