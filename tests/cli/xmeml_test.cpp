// -f xmeml: the Final Cut Pro XML interchange format, read back by a
// parser that checks the structure the format's element catalog gives
// (Python's xml.etree, from Debian's python3) and lists what it found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// The script stops at the first broken rule, printing "bad: " with the reason and exiting with 1.
// Otherwise it prints one line for each item in track order: a file where it is first used, clips
// as start, end, in and out, transitions as start, cut, end and name, and last the rate. Clips
// must follow each other without gap or overlap from 0 to the sequence's duration. A transition
// must stand between two clips and span the cut they share. The expected lines in the tests depend
// on this wording and order.
const char kCheck[] = R"PY(
import sys, urllib.parse
import xml.etree.ElementTree as ET

def fail(why):
    print("bad: " + why)
    sys.exit(1)

def integer(parent, tag):
    node = parent.find(tag)
    if node is None or node.text is None or not node.text.lstrip("-").isdigit():
        fail("<%s> needs an integer <%s>" % (parent.tag, tag))
    return int(node.text)

def rate(parent):
    r = parent.find("rate")
    if r is None: fail("<%s> has no <rate>" % parent.tag)
    ntsc = r.find("ntsc")
    if ntsc is None or ntsc.text not in ("TRUE", "FALSE"): fail("<rate> needs <ntsc> TRUE or FALSE")
    return "%d %s" % (integer(r, "timebase"), ntsc.text)

text = open(sys.argv[1], encoding="utf-8").read()
if "<!DOCTYPE xmeml>" not in text: fail("no xmeml document type")
root = ET.fromstring(text)
if root.tag != "xmeml" or "version" not in root.attrib: fail("the root is not <xmeml version=...>")
sequences = root.findall("sequence")
if len(sequences) != 1: fail("not one sequence")
seq = sequences[0]
if seq.find("name") is None: fail("the sequence has no name")
duration = integer(seq, "duration")
seq_rate = rate(seq)
tc = seq.find("timecode")
if tc is None or tc.find("string") is None or tc.find("displayformat").text not in ("DF", "NDF"): fail("bad timecode")
tracks = seq.findall("media/video/track")
if len(tracks) != 1: fail("not one video track")
files = {}
clips, previous_end = [], 0
items = list(tracks[0])
for k, item in enumerate(items):
    if item.tag in ("enabled", "locked"):
        if item.text not in ("TRUE", "FALSE"): fail("bad <%s>" % item.tag)
        continue
    if item.tag == "transitionitem":
        start, end = integer(item, "start"), integer(item, "end")
        if rate(item) != seq_rate or not start < end: fail("bad transition")
        if item.find("alignment").text not in ("center", "start", "end", "start-black", "end-black"): fail("alignment")
        effect = item.find("effect")
        for tag in ("name", "effectid", "effectcategory"):
            if effect.find(tag) is None: fail("effect without " + tag)
        if effect.find("effecttype").text != "transition" or effect.find("mediatype").text != "video": fail("effect type")
        before, after = items[k - 1], items[k + 1]
        if before.tag != "clipitem" or after.tag != "clipitem": fail("a transition not between two clips")
        cut = integer(before, "end")
        if cut != integer(after, "start") or not start <= cut <= end: fail("the transition does not span its cut")
        print("transition %d %d %d %s" % (start, cut, end, effect.find("name").text))
        continue
    if item.tag != "clipitem": fail("<%s> in a track" % item.tag)
    cid = item.get("id")
    if not cid or cid in files: fail("clip ids must be there and differ")
    files[cid] = None
    if item.find("name") is None or rate(item) != seq_rate: fail("clip without name or with another rate")
    start, end, cin, cout = (integer(item, t) for t in ("start", "end", "in", "out"))
    integer(item, "duration")
    if start != previous_end or end <= start or cout - cin != end - start: fail("clip %s is not where it should be" % cid)
    previous_end = end
    f = item.find("file")
    if f is None or not f.get("id"): fail("clip without a file id")
    if f.get("id") not in files:
        files[f.get("id")] = f
        url = f.find("pathurl").text
        if not url.startswith("file://localhost/"): fail("pathurl " + url)
        print("file " + urllib.parse.unquote(url[len("file://localhost"):]))
        rate(f)
        integer(f, "duration")
        s = f.find("media/video/samplecharacteristics")
        if s is None: fail("file without sample characteristics")
        integer(s, "width"); integer(s, "height")
    elif len(list(f)):
        fail("a file given twice in full")
    print("clip %d %d %d %d" % (start, end, cin, cout))
if previous_end != duration: fail("the clips do not fill the sequence")
print("rate " + seq_rate + " " + tc.find("displayformat").text)
)PY";

// Runs the script on the given XML and returns its output lines. A failed check does not end the
// function: the lines printed so far are still returned, and the reason, which the script writes
// to its standard output, appears in the test's message.
std::vector<std::string> Checked(const std::string &xml) {
    const std::string script = WriteFile("check_xmeml.py", kCheck);
    // The process id keeps test processes that run at the same time from overwriting each other's
    // XML.
    const std::string file = WriteFile("xmeml_" + std::to_string(getpid()) + ".xml", xml);
    const Result r = Shell("python3 " + Quote(script) + " " + Quote(file));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    fs::remove(file);
    std::vector<std::string> lines = Split(r.out, '\n');
    // An empty piece after the final newline is taken off, so that the last element is the rate
    // line, as the tests below expect.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

TEST(Xmeml, ScenesAndTransitionsAsTheReportHasThem) {
    // The clip is built to hold one transition of each kind. The first source dissolves into the
    // second from 2 s on for 0.6 s. That picture fades out from 5 s on, and the third source,
    // joined after it, fades in over 0.4 s.
    const std::string clip = Clip("xmeml_transitions.mp4",
                                  "-f lavfi -i testsrc2=size=320x180:rate=25:duration=6 -f lavfi -i "
                                  "mandelbrot=size=320x180:rate=25,trim=duration=6 -f lavfi -i "
                                  "smptebars=size=320x180:rate=25:duration=4 -filter_complex "
                                  "\"[1]setpts=PTS-STARTPTS,format=yuv420p[m];[0]format=yuv420p[t];"
                                  "[t][m]xfade=transition=fade:duration=0.6:offset=2[a];[a]fade=t=out:st=5.0:d=0.4[b];"
                                  "[2]format=yuv420p,fade=t=in:st=0:d=0.4[s];[b][s]concat=n=2:v=1[c]\" -map [c] "
                                  "-c:v libx264 -crf 18");
    // The tool's own CSV report serves as the reference. The test therefore shows that the two
    // formats agree on the same input, not that the frames found are the right ones.
    const Result csv = Tool("-q -f csv " + Quote(clip));
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The script prints the path from the file URL after decoding it, so the expected path must be
    // absolute and free of "." and ".." parts.
    std::vector<std::string> expected = {"file " + fs::absolute(clip).lexically_normal().string()};
    std::vector<std::string> transitions;
    for (const CsvRow &row : ParseCsv(csv.out)) {
        if (row["record"] == "scene") {
            // last_frame is the last frame of the scene itself, while a clip's end is exclusive,
            // hence the + 1. A scene of frames 0 to 49 becomes "clip 0 50 0 50". Without --start,
            // the place in the sequence and the place in the file are the same, so both numbers
            // appear twice.
            const int64_t first = std::stoll(row["first_frame"]), end = std::stoll(row["last_frame"]) + 1;
            expected.push_back("clip " + std::to_string(first) + " " + std::to_string(end) + " " +
                               std::to_string(first) + " " + std::to_string(end));
        } else if (row["record"] == "dissolve" || row["record"] == "fade") {
            // The three numbers are where the transition begins, the cut, and where it ends. The
            // script takes the cut from the end of the clip before, so this also ties the report's
            // frame column to the clip boundary.
            transitions.push_back("transition " + row["first_frame"] + " " + row["frame"] + " " + row["last_frame"] +
                                  (row["record"] == "dissolve" ? " Cross Dissolve" : " Dip to Color Dissolve"));
        }
    }
    // This has to stop the test when the count is wrong, since both elements are used by index
    // below.
    ASSERT_EQ(transitions.size(), 2u) << csv.out;
    // Each transition comes just before the clip that it opens.
    expected.insert(expected.begin() + 2, transitions[0]);
    // The first insertion has moved the later clips up by one. The list now runs file, clip,
    // transition, clip, and the second transition goes in at index 4, ahead of the third clip.
    expected.insert(expected.begin() + 4, transitions[1]);
    expected.push_back("rate 25 FALSE NDF");
    const Result xml = Tool("-q -f xmeml " + Quote(clip));
    ASSERT_EQ(xml.status, 0) << xml.err;
    EXPECT_EQ(Checked(xml.out), expected);
}

// NTSC rates count at the whole timebase with the ntsc flag (and drop-frame
// timecode at 30000/1001); under --start the sequence starts at the range
// while the clips keep the file's frames; rates the format cannot count
// are refused.
TEST(Xmeml, RatesAndRanges) {
    // The timebase for 30000/1001 is 30 with the ntsc flag TRUE. Two cuts make three clips, which
    // with the file line and the rate line give the five lines checked below.
    const std::string clip = CutsClip("smpte2997.mp4", "30000/1001", 1860, {60, 1810});
    Result xml = Tool("-q -f xmeml " + Quote(clip));
    ASSERT_EQ(xml.status, 0) << xml.err;
    auto lines = Checked(xml.out);
    // back() on an empty vector is undefined, so the test must end here if the script printed
    // nothing.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "rate 30 TRUE DF");
    EXPECT_EQ(lines.size(), 5u);

    xml = Tool("-q -f xmeml --start 100f " + Quote(kSample));
    ASSERT_EQ(xml.status, 0) << xml.err;
    lines = Checked(xml.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "clip 0 51 100 151");

    // 12.5 fps is 25/2, neither a whole number nor an NTSC variant of one. The tool must exit with
    // 1 and name the rate as a fraction, instead of writing a rounded timebase that would shift
    // the cuts.
    xml = Tool("-q -f xmeml --raw 320x180 --fps 12.5 " + Quote(SampleGray()));
    EXPECT_EQ(xml.status, 1);
    EXPECT_NE(xml.err.find("no timebase in this format for 25/2 fps"), std::string::npos) << xml.err;
}

}  // namespace
