/*
 * Writes still images of chosen frames in each scene by reading the input once more from its
 * start. ImageFrames picks the frames, the name template gives each image its path, and both go
 * into a map ordered by frame. WriteSceneImages then steps through the input and writes the files
 * of the lowest frame left in the map, until the map is empty.
 */
#include "report/scene_images.h"

#include <cstdio>
#include <map>

namespace scdetect {

namespace {

std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    // Moves on past the inserted text, so a replacement that contains `from` is not replaced again
    // and the loop ends. `from` must not be empty.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Pads with zeros but never shortens: 7 at width 4 gives "0007", while 12345 stays "12345".
std::string Digits(int64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
    return text;
}

}  // namespace

std::string CheckNameTemplate(const std::string &name_template) {
    if (name_template.empty()) return "the image name is empty";
    if (name_template.find('/') != std::string::npos) return "the image name may not hold '/'";
    if (name_template.find("$SCENE") == std::string::npos || name_template.find("$N") == std::string::npos)
        return "the image name needs $SCENE and $N, or images would overwrite each other";
    return {};
}

std::vector<int64_t> ImageFrames(const Scene &scene, int count) {
    std::vector<int64_t> frames;
    const int64_t span = scene.last_frame - scene.first_frame;
    // Adding (count - 1) / 2 rounds to the nearest frame. Frames 10 to 19 with a count of 3 give
    // 10, 10 + (9 + 1) / 2 = 15, and 19. A count of 1 is handled apart, as it would divide by
    // zero. Scenes shorter than the count repeat frames.
    for (int i = 0; i < count; ++i)
        frames.push_back(count == 1 ? scene.first_frame
                                    : scene.first_frame + (span * i + (count - 1) / 2) / (count - 1));
    return frames;
}

bool WriteSceneImages(const InputSettings &settings, const std::string &input_name, const std::vector<Scene> &scenes,
                      const SceneImageOptions &options, std::string *error) {
    // Frame index -> the files that show it.
    std::map<int64_t, std::vector<std::string>> wanted;
    const std::string extension = std::string(".") + ImageExtension(options.image.format);
    for (const Scene &scene : scenes) {
        const auto frames = ImageFrames(scene, options.count);
        for (std::size_t n = 0; n < frames.size(); ++n) {
            std::string name = ReplaceAll(options.name_template, "$INPUT", input_name);
            name = ReplaceAll(name, "$SCENE", Digits(scene.number, 4));
            name = ReplaceAll(name, "$N", Digits(static_cast<int64_t>(n) + 1, 2));
            // Several images of a short scene may fall on one frame, so each frame keeps a list of
            // paths.
            wanted[frames[n]].push_back(options.dir + "/" + name + extension);
        }
    }
    if (wanted.empty()) return true;
    InputSettings colour = settings;
    colour.keep_colour = true;
    colour.fast = false;  // pictures as the input shows them
    std::unique_ptr<FrameSource> source = OpenFrameSource(colour, error);
    if (!source) return false;
    Display display;
    display.rotation = source->DisplayRotation();
    const Rational sar = source->SampleAspect();
    display.sar_num = sar.num;
    display.sar_den = sar.den;
    FrameView view;
    Image image;
    const std::unique_ptr<ImageWriter> writer = MakeImageWriter(error);
    if (!writer) return false;
    // k has to advance by one per frame read, because it is compared with the scenes' frame
    // indexes. The loop stops after the last wanted frame and leaves the rest of the input unread.
    for (int64_t k = 0; !wanted.empty(); ++k) {
        const int slot = static_cast<int>(k % kRingSize);
        const FrameSource::Status status = source->Next(slot, &view, error);
        if (status == FrameSource::Status::kError) return false;
        if (status == FrameSource::Status::kEnd) {
            *error = "the input ended before frame " + std::to_string(wanted.begin()->first) + " on its second reading";
            return false;
        }
        // The map is sorted and its first entry is removed once written, so looking at that entry
        // is enough. Picture is called only for wanted frames.
        if (wanted.begin()->first != k) continue;
        if (!source->Picture(slot, &image, error)) return false;
        for (const std::string &path : wanted.begin()->second)
            if (!writer->Write(path, image, display, options.image, error)) return false;
        wanted.erase(wanted.begin());
    }
    // The images count as written only when Finish succeeds too.
    return writer->Finish(error);
}

}  // namespace scdetect
