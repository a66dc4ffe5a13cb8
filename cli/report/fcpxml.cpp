// The scene list as the XML interchange format (xmeml) that editors of
// the Final Cut Pro 7 lineage import: one sequence, one video track, one
// clip item per scene on the input's file, and a transition item over each
// dissolve and fade.
#include <cinttypes>
#include <string>

#include "report/exports.h"
#include "report/markup.h"
#include "report/printf.h"
#include "report/timecode.h"

namespace scdetect {

namespace {

// Text goes through this before it is placed between tags, since a raw & or < in a file name would
// break the XML.
std::string Escaped(const std::string &text) { return EscapedMarkup(text, kXmlText); }

// The input's file name, valid UTF-8 (other bytes become '_').
std::string NameOf(const std::string &input) {
    // With no slash in the input, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is taken as the name.
    std::string name = input == "-" ? "stdin" : input.substr(input.find_last_of('/') + 1);
    // An input ending in a slash leaves nothing after it; the full input then serves as the name.
    if (name.empty()) name = input;
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 6, so 2 bytes. 0 marks a
        // byte that cannot start a sequence, such as a stray continuation byte.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Each following byte must have the top bits 10; a wrong one, or the end of the name, sets
        // n to 0, which also ends the loop.
        for (std::size_t k = 1; n && k < n; ++k)
            if (i + k >= name.size() || (static_cast<unsigned char>(name[i + k]) >> 6) != 2) n = 0;
        // Only one byte is given up, so reading resumes at the very next one: 0xC3 followed by 'A'
        // becomes "_A", and the 'A' is not lost.
        if (n == 0) {
            out += '_';
            ++i;
        } else {
            out.append(name, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> FcpXmlText(const SceneList &list, std::string *error) {
    // The format counts in whole frames at an integer timebase, 1000/1001
    // slower when "ntsc".
    const Rational rate = list.rate;
    // 30000/1001 counts as ntsc with timebase 30, 25/1 as plain 25. A rate such as 15/2 fits
    // neither form and is refused below.
    const bool ntsc = rate.den == 1001 && rate.num % 1000 == 0;
    if (rate.num <= 0 || rate.den <= 0 || (!ntsc && rate.den != 1)) {
        *error = rate.num > 0 ? Printf("no timebase in this format for %" PRId64 "/%" PRId64 " fps", rate.num, rate.den)
                              : "the frame rate of " + NameOf(list.input) + " is not known";
        return std::nullopt;
    }
    // The division is exact, because ntsc required a numerator that is a multiple of 1000.
    const int64_t timebase = ntsc ? rate.num / 1000 : rate.num;
    const std::string rate_xml =
        Printf("<rate><timebase>%" PRId64 "</timebase><ntsc>%s</ntsc></rate>", timebase, ntsc ? "TRUE" : "FALSE");
    const bool drop = IsDropFrameRate(rate);
    const std::string timecode_xml = "<timecode>" + rate_xml + "<string>" +
                                     SmpteTimecode(0, rate).value_or("00:00:00:00") + "</string><frame>0</frame>" +
                                     "<displayformat>" + (drop ? "DF" : "NDF") + "</displayformat></timecode>";
    const std::string name = Escaped(NameOf(list.input));
    // file://localhost/path, as these editors write it.
    std::string url = list.url.empty() ? list.input : list.url;
    if (url.rfind("file:///", 0) == 0) url = "file://localhost" + url.substr(7);
    // The exclusive end of the last scene as a frame index in the file, not the number of frames
    // listed. For scenes covering frames 100 to 299 it is 300, with origin 100, and the sequence
    // lasts length - origin = 200 frames.
    const int64_t length = list.scenes.empty() ? 0 : list.scenes.back().last_frame + 1;
    const int64_t origin = list.scenes.empty() ? 0 : list.scenes.front().first_frame;
    const std::string samples = "<samplecharacteristics>" + rate_xml + Printf("<width>%d</width><height>%d</height>",
                                                                              list.width, list.height) +
                                "</samplecharacteristics>";

    std::string track;
    for (std::size_t i = 0; i < list.scenes.size(); ++i) {
        const Scene &s = list.scenes[i];
        const bool dissolve = s.transition == "dissolve", fade = s.transition == "fade";
        // The same bounds as TransitionLength in exports.cpp, so both must change together. With
        // the previous scene starting at 0 and this one at 100, a dissolve from 90 to 105 passes;
        // one that fails the test is left out and the two clips simply meet.
        if (i > 0 && (dissolve || fade) && s.transition_first > list.scenes[i - 1].first_frame &&
            s.transition_first <= s.first_frame && s.transition_last >= s.first_frame &&
            s.transition_last <= s.last_frame + 1 && s.transition_last > s.transition_first) {
            // The transition goes into the track before the clip it opens, between the two clip
            // items it joins. Its positions are on the sequence, hence the origin taken off.
            track += "<transitionitem>" + rate_xml +
                     Printf("<start>%" PRId64 "</start><end>%" PRId64 "</end>", s.transition_first - origin,
                            s.transition_last - origin) +
                     "<alignment>center</alignment><effect><name>" +
                     (dissolve ? "Cross Dissolve" : "Dip to Color Dissolve") + "</name><effectid>" +
                     (dissolve ? "Cross Dissolve" : "Dip to Color Dissolve") +
                     "</effectid><effectcategory>Dissolve</effectcategory><effecttype>transition</effecttype>"
                     "<mediatype>video</mediatype></effect></transitionitem>\n";
        }
        // On the sequence the scenes follow from 0; in the file they are
        // where they are.
        track += Printf("<clipitem id=\"clipitem-%zu\"><name>Scene %" PRId64 "</name><duration>%" PRId64
                        "</duration>",
                        i + 1, s.number, length) +
                 rate_xml +
                 Printf("<start>%" PRId64 "</start><end>%" PRId64 "</end><in>%" PRId64 "</in><out>%" PRId64 "</out>",
                        s.first_frame - origin, s.last_frame + 1 - origin, s.first_frame, s.last_frame + 1);
        // The first clip item describes the file in full; the later ones refer to it by the same
        // id, so the full element has to come first in the document.
        if (i == 0)
            track += "<file id=\"file-1\"><name>" + name + "</name><pathurl>" + Escaped(url) + "</pathurl>" +
                     rate_xml + Printf("<duration>%" PRId64 "</duration>", length) + timecode_xml +
                     "<media><video>" + samples + "</video></media></file>";
        else
            track += "<file id=\"file-1\"/>";
        track += "</clipitem>\n";
    }
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n<xmeml version=\"4\">\n";
    // An empty scene list still gives a complete document, with a duration of 0 and a track
    // without clips.
    text += "<sequence id=\"sequence-1\"><name>" + name + "</name>" +
            Printf("<duration>%" PRId64 "</duration>", length - origin) + rate_xml + timecode_xml + "\n";
    text += "<media><video><format>" + samples + "</format>\n<track>\n" + track +
            "<enabled>TRUE</enabled><locked>FALSE</locked></track>\n</video></media>\n</sequence>\n</xmeml>\n";
    return text;
}

}  // namespace scdetect
