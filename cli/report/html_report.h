// --html FILE: one self-contained page a person can look at: each input's
// scenes in a grid of thumbnails with their timecodes, a timeline of the
// per-frame change with every event marked by its kind, and the run's
// settings. Nothing on it is fetched: images are data: URIs and the page
// forbids every other source.
#ifndef SCDETECT_HTML_REPORT_H
#define SCDETECT_HTML_REPORT_H

#include <string>
#include <utility>
#include <vector>

#include "report/report.h"

namespace scdetect {

struct HtmlInput {
    std::string name;  // the INPUT as given
    int32_t width = 0, height = 0;
    InputEnd end;
    // The change of the analysis' grid at each analysed frame (luma
    // levels), by whole-input frame index.
    std::vector<std::pair<int64_t, float>> change;
    std::vector<std::string> thumbnails;  // per scene: a data: URI, or empty
};

// The whole page. `settings` are shown as they are, name and value.
std::string HtmlReport(const std::vector<HtmlInput> &inputs,
                       const std::vector<std::pair<std::string, std::string>> &settings);

// "data:<mime>;base64,..." of `bytes`.
std::string DataUri(const std::string &mime, const std::string &bytes);

}  // namespace scdetect

#endif  // SCDETECT_HTML_REPORT_H
