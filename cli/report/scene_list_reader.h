// Reading back a scene list (--scenes FILE), so that images, pieces and
// exports can be made from it without analysing the input again.
#ifndef SCDETECT_SCENE_LIST_READER_H
#define SCDETECT_SCENE_LIST_READER_H

#include <optional>
#include <string>
#include <vector>

#include "report/report.h"

namespace scdetect {

struct ReadScenes {
    std::vector<Scene> scenes;  // in order, each starting where the previous ended
    bool has_times = false;     // start_us and end_us come from the list
    std::string format;         // "json", "csv" or "scene-list", for messages
};

// The scenes of `input` in `text`, which is one of: the tool's JSON report
// (--format json), its CSV report (--format csv), or a scene list in the
// common layout (-f scenes-csv, with or without a "Timecode List:" line
// first; its frames count from 1). A report of several inputs gives the
// one whose name is `input`, or its only one. Boundaries named in a report
// carry their kind and span into the scenes. Empty, with a message, when
// the text is none of these or its scenes do not follow one another.
std::optional<ReadScenes> ReadSceneList(const std::string &text, const std::string &input, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_SCENE_LIST_READER_H
