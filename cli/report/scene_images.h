// Images of each scene (--images), taken in a second reading of the input
// once its scenes are known, so that no frame has to be kept meanwhile.
#ifndef SCDETECT_SCENE_IMAGES_H
#define SCDETECT_SCENE_IMAGES_H

#include <string>
#include <vector>

#include "input/frame_source.h"
#include "ffmpeg/image_writer.h"
#include "report/report.h"

namespace scdetect {

struct SceneImageOptions {
    std::string dir;
    // $INPUT the input's name (without directory and extension, told apart
    // from other inputs of the same name by -2, -3, ...), $SCENE the scene's
    // number (0001), $N the image's number in the scene (01); the extension
    // is added.
    std::string name_template = "$INPUT-$SCENE-$N";
    int count = 3;  // evenly spread from the first frame to the last
    ImageSettings image;
};

// Empty when the template names files inside the directory, else why not.
std::string CheckNameTemplate(const std::string &name_template);

// The frames the images of a scene show: for 1 its first frame, for 3 its
// first, middle and last, in general `count` spread evenly.
std::vector<int64_t> ImageFrames(const Scene &scene, int count);

// Reads the input again (`settings` as for the first reading) and writes the
// images of `scenes`. False with a message on failure.
bool WriteSceneImages(const InputSettings &settings, const std::string &input_name, const std::vector<Scene> &scenes,
                      const SceneImageOptions &options, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_SCENE_IMAGES_H
