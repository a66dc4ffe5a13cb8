/*
 * Builds a self-contained HTML page from analysed inputs: for each one a summary line, an SVG
 * timeline and a grid of scene figures, then one table of settings. HtmlReport drives it, writing
 * the head and its style sheet first and then joining the strings that Legend, Timeline and
 * SceneGrid return for each input. The helpers keep no state and read only what they are passed.
 * Thumbnails come in as ready image sources, and the page's own policy lets images load only from
 * data: URIs, the form DataUri makes.
 */
#include "report/html_report.h"

#include <algorithm>
#include <cinttypes>

#include "report/markup.h"
#include "report/printf.h"

namespace scdetect {

namespace {

// Used for names, errors and settings, which may hold characters that HTML would read as markup.
std::string Escaped(const std::string &text) { return EscapedMarkup(text, kHtmlText); }

// The selectors match class names written out by the functions below, so renaming a class means
// changing both places.
const char kStyle[] = R"CSS(
body { font: 14px/1.4 sans-serif; margin: 24px; color: #222; background: #fafafa; }
h1 { font-size: 20px; } h2 { font-size: 17px; margin-top: 32px; }
.summary { color: #555; }
.timeline { background: #fff; border: 1px solid #ccc; width: 100%; height: auto; }
.timeline .change { fill: none; stroke: #555; stroke-width: 1; }
.timeline .cut { stroke: #d62728; stroke-width: 2; }
.timeline .dissolve { fill: #1f77b4; fill-opacity: 0.35; stroke: #1f77b4; }
.timeline .fade { fill: #000; fill-opacity: 0.3; stroke: #000; }
.timeline .flash { fill: #e5b700; stroke: #8a6d00; }
.timeline .axis { fill: #666; font-size: 11px; }
.legend span { display: inline-block; margin-right: 16px; }
.legend i { display: inline-block; width: 14px; height: 10px; margin-right: 4px; vertical-align: middle; }
.scenes { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 12px; }
.scene { margin: 0; background: #fff; border: 1px solid #ddd; padding: 6px; }
.scene img { width: 100%; height: auto; display: block; background: #eee; }
.scene .none { aspect-ratio: 16 / 9; background: #eee; display: flex; align-items: center; justify-content: center; color: #888; }
.scene figcaption { font-size: 12px; margin-top: 4px; }
.scene .kind { color: #666; }
table.settings { border-collapse: collapse; }
table.settings td { border: 1px solid #ddd; padding: 2px 8px; font-family: monospace; }
)CSS";

// The colours repeat those of the timeline rules in kStyle as inline styles; a colour changed
// there has to be changed here too.
std::string Legend() {
    return "<p class=\"legend\"><span><i style=\"background:#d62728\"></i>cut</span>"
           "<span><i style=\"background:#1f77b4;opacity:.5\"></i>dissolve</span>"
           "<span><i style=\"background:#000;opacity:.4\"></i>fade</span>"
           "<span><i style=\"background:#e5b700\"></i>flash</span>"
           "<span><i style=\"background:#555;height:2px\"></i>change per frame</span></p>\n";
}

// The whole input on one strip: the change as a line, boundaries and
// flashes over it.
std::string Timeline(const HtmlInput &input) {
    const InputEnd &end = input.end;
    // The early return also protects the front() and back() calls that follow, which need at least
    // one scene.
    if (end.scenes.empty()) return "<p>No frames were analysed.</p>\n";
    // last is exclusive, one past the final frame, so that the final frame has a width of its own
    // on the strip.
    const int64_t first = end.scenes.front().first_frame, last = end.scenes.back().last_frame + 1;
    const double width = 1000, height = 160, top = 10, bottom = 140;
    const double span = static_cast<double>(std::max<int64_t>(last - first, 1));
    // Maps a frame to the 1000-unit width: with first 100 and last 300, frame 150 lands at 250.
    const auto x = [&](int64_t frame) { return (static_cast<double>(frame - first) / span) * width; };
    // Starting at 1 avoids a division by zero and keeps a quiet input looking quiet: if no change
    // exceeds 1, a value of 0.5 is drawn at 140 - 130 * 0.5 = 75, not stretched to the top.
    float peak = 1;
    for (const auto &[frame, change] : input.change) peak = std::max(peak, change);
    std::string svg = Printf("<svg class=\"timeline\" viewBox=\"0 0 %.0f %.0f\" "
                             "role=\"img\" aria-label=\"change per frame and events\">\n",
                             width, height);
    std::string points;
    for (const auto &[frame, change] : input.change)
        points += Printf("%.2f,%.2f ", x(frame), bottom - (bottom - top) * static_cast<double>(change / peak));
    svg += "<polyline class=\"change\" points=\"" + points + "\"/>\n";
    for (const Scene &s : end.scenes) {
        // A scene without a transition has no boundary event to draw; SceneGrid labels such a
        // scene "start".
        if (s.transition.empty()) continue;
        const std::string title = Printf("<title>%s at frame %" PRId64 " (%s), frames %" PRId64 "-%" PRId64 "</title>",
                                         s.transition.c_str(), s.first_frame, Timecode(s.start_us).c_str(),
                                         s.transition_first, s.transition_last);
        // The exact frame numbers go along as attributes, because the coordinates are scaled and
        // rounded to two decimals.
        const std::string data = Printf(" data-frame=\"%" PRId64 "\" data-first=\"%" PRId64 "\" data-last=\"%" PRId64 "\"",
                                        s.first_frame, s.transition_first, s.transition_last);
        if (s.transition == "cut") {
            svg += Printf("<line class=\"event cut\"%s x1=\"%.2f\" x2=\"%.2f\" y1=\"%.0f\" y2=\"%.0f\">", data.c_str(),
                          x(s.first_frame), x(s.first_frame), top, bottom) +
                   title + "</line>\n";
        } else {
            // The + 1 takes in the whole last frame: on a strip from 100 to 300, frames 150-159
            // span 250 to 300. The width is held to at least 2 units so that a short transition on
            // a long input stays visible.
            const double left = x(s.transition_first), right = x(s.transition_last + 1);
            svg += Printf("<rect class=\"event %s\"%s x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\">",
                          s.transition == "fade" ? "fade" : "dissolve", data.c_str(), left, top,
                          std::max(right - left, 2.0), bottom - top) +
                   title + "</rect>\n";
        }
    }
    // SVG paints in document order, so the flashes, written last, lie over the curve and the
    // boundaries.
    for (const Cut &f : end.flashes)
        svg += Printf("<circle class=\"event flash\" data-frame=\"%" PRId64 "\" cx=\"%.2f\" cy=\"%.0f\" r=\"5\">"
                      "<title>flash at frame %" PRId64 " (%s)</title></circle>\n",
                      f.first_frame, x(f.first_frame), top + 4, f.first_frame, Timecode(f.time_us).c_str());
    // The labels sit at y 155, between the plot's bottom at 140 and the view's edge at 160.
    svg += Printf("<text class=\"axis\" x=\"0\" y=\"155\">%s</text>", Timecode(end.scenes.front().start_us).c_str());
    svg += Printf("<text class=\"axis\" x=\"%.0f\" y=\"155\" text-anchor=\"end\">%s</text>\n", width,
                  Timecode(end.scenes.back().end_us).c_str());
    return svg + "</svg>\n";
}

std::string SceneGrid(const HtmlInput &input) {
    std::string html = "<div class=\"scenes\">\n";
    for (std::size_t i = 0; i < input.end.scenes.size(); ++i) {
        const Scene &s = input.end.scenes[i];
        // Thumbnails are matched to scenes by position, not by scene number. The list may be
        // shorter than the scenes or hold empty entries; both give the "no image" box.
        const std::string thumbnail = i < input.thumbnails.size() ? input.thumbnails[i] : std::string();
        html += Printf("<figure class=\"scene\" id=\"scene-%" PRId64 "\" data-first=\"%" PRId64 "\" data-last=\"%" PRId64
                       "\">",
                       s.number, s.first_frame, s.last_frame);
        html += thumbnail.empty() ? "<div class=\"none\">no image</div>"
                                  : "<img src=\"" + thumbnail + "\" alt=\"scene " + std::to_string(s.number) + "\">";
        html += Printf("<figcaption><b>Scene %" PRId64 "</b> <span class=\"kind\">%s</span><br>"
                       "<span class=\"time\">%s &ndash; %s</span><br>frames %" PRId64 "&ndash;%" PRId64 " (%" PRId64 ")",
                       s.number, Escaped(s.transition.empty() ? "start" : "after a " + s.transition).c_str(),
                       Timecode(s.start_us).c_str(), Timecode(s.end_us).c_str(), s.first_frame, s.last_frame,
                       s.frames());
        // An empty result adds no timecode line to the caption.
        const std::string smpte = Smpte(s.first_frame, input.end.rate);
        if (!smpte.empty()) html += "<br><span class=\"smpte\">" + Escaped(smpte) + "</span>";
        html += "</figcaption></figure>\n";
    }
    return html + "</div>\n";
}

}  // namespace

std::string DataUri(const std::string &mime, const std::string &bytes) {
    return "data:" + mime + ";base64," + Base64(bytes);
}

std::string HtmlReport(const std::vector<HtmlInput> &inputs,
                       const std::vector<std::pair<std::string, std::string>> &settings) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing may be fetched: the page is complete as it is.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
        "style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>scdetect: ";
    for (std::size_t i = 0; i < inputs.size(); ++i) html += (i ? ", " : "") + Escaped(inputs[i].name);
    html += "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Scenes</h1>\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const HtmlInput &input = inputs[i];
        const InputEnd &end = input.end;
        html += Printf("<section class=\"input\" id=\"input-%zu\">\n<h2>", i + 1) + Escaped(input.name) + "</h2>\n";
        std::string summary = Printf("%dx%d, %" PRId64 " frames", input.width, input.height, end.frames);
        // The rate is optional; without one the summary gives only the size and frame count.
        if (end.rate) summary += Printf(" at %" PRId64 "/%" PRId64 " fps", end.rate->num, end.rate->den);
        // end.cuts includes the gradual boundaries, so they are taken off to show hard cuts: 12
        // with 2 fades and 3 dissolves reads "cuts 7".
        summary += Printf("; cuts %" PRId64 ", fades %" PRId64 ", dissolves %" PRId64 ", flashes %zu; scenes %zu",
                          end.cuts - end.fades - end.dissolves, end.fades, end.dissolves, end.flashes.size(),
                          end.scenes.size());
        html += "<p class=\"summary\">" + summary + "</p>\n";
        // An error does not replace the results: whatever scenes the input has are still drawn
        // below the message.
        if (!end.error.empty()) html += "<p class=\"error\">Stopped: " + Escaped(end.error) + "</p>\n";
        html += Legend() + Timeline(input) + SceneGrid(input) + "</section>\n";
    }
    // Written once after all inputs, since the settings are passed for the whole report.
    html += "<h2>Settings</h2>\n<table class=\"settings\">\n";
    for (const auto &[name, value] : settings)
        html += "<tr><td>" + Escaped(name) + "</td><td>" + Escaped(value) + "</td></tr>\n";
    return html + "</table>\n</body>\n</html>\n";
}

}  // namespace scdetect
