// --html FILE: a page a person looks at. Its structure is read back (the
// scenes, the marks on the timeline, nothing fetched from elsewhere), and
// Debian's chromium, headless, renders it to a screenshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Lists what the page holds, one fact a line, with Python's HTML parser;
// fails on any reference that would make the browser fetch something.
const char kRead[] = R"PY(
import base64, re, sys
from html.parser import HTMLParser

class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.out, self.section, self.csp = [], 0, False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for name, value in attrs:
            value = value or ""
            if name in ("src", "href", "srcset", "xlink:href", "action", "poster", "data") and not value.startswith("data:"):
                print("fetches: %s=%s" % (name, value)); sys.exit(1)
            if "url(" in value: print("fetches: " + value); sys.exit(1)
        if tag == "meta" and a.get("http-equiv") == "Content-Security-Policy":
            self.csp = "default-src 'none'" in a.get("content", "")
        if tag in ("script", "link", "iframe", "object", "embed"):
            print("fetches: <%s>" % tag); sys.exit(1)
        cls = a.get("class", "")
        if tag == "section": self.section += 1
        if tag == "figure" and "scene" in cls:
            self.out.append("%d scene %s-%s" % (self.section, a["data-first"], a["data-last"]))
        if tag == "img":
            kind, data = a["src"].split(",", 1)
            if kind != "data:image/jpeg;base64" or not base64.b64decode(data).startswith(b"\xff\xd8"):
                print("not a JPEG: " + a["src"][:40]); sys.exit(1)
            self.out.append("%d image" % self.section)
        if cls.startswith("event "):
            self.out.append("%d %s %s" % (self.section, cls[6:], a["data-frame"]))
    def handle_data(self, data):
        if data.strip() == "command": self.out.append("settings")

text = open(sys.argv[1], encoding="utf-8").read()
if re.search(r"https?://", text): print("a URL in the page"); sys.exit(1)
page = Page()
page.feed(text)
if not page.csp: print("no policy against fetching"); sys.exit(1)
print("\n".join(page.out))
)PY";

// Splits at newlines and drops empty lines from the end, so the newline Python's print adds does
// not count as a fact. Empty lines in the middle stay and would fail the comparison.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines = Split(text, '\n');
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// What the page should hold for one input, from its CSV report.
std::vector<std::string> Expected(int section, const std::string &clip) {
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
    // function has one to return.
    const Result r = Tool("-q -f csv " + Quote(clip));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> marks, scenes;
    // The page reader counts section tags from 1 and starts its scene, image and event lines with
    // that count, so the section must be the input's place on the command line.
    const std::string n = std::to_string(section) + " ";
    for (const CsvRow &row : ParseCsv(r.out)) {
        if (row["record"] == "scene") {
            // A scene gives two lines, the figure and then the image inside it: "1 scene 0-49"
            // followed by "1 image".
            scenes.push_back(n + "scene " + row["first_frame"] + "-" + row["last_frame"]);
            scenes.push_back(n + "image");
        } else if (row["record"] == "flash") {
            // A flash is marked at its first frame, the other events at their frame column.
            marks.push_back(n + "flash " + row["first_frame"]);
        } else {
            marks.push_back(n + row["record"] + " " + row["frame"]);
        }
    }
    // Boundaries first, in order, then flashes; then the scene grid.
    std::stable_partition(marks.begin(), marks.end(), [](const std::string &m) { return m.find("flash") == std::string::npos; });
    // The result is compared line by line, so order matters. Cuts at 10 and 30 with a flash at 20
    // stand as 10, 30, 20 after the partition, and the scenes follow them.
    marks.insert(marks.end(), scenes.begin(), scenes.end());
    return marks;
}

// Builds a 12 second clip at 25 fps. The dissolve runs from 2.0 to 2.6 s, frames 50 to 65, and the
// joined picture lasts 2 + 6 = 8 s. It fades to black from 5.0 to 5.4 s and stays black until the
// colour bars fade in at 8 s.
std::string TransitionsClip() {
    return Clip("html_transitions.mp4",
                "-f lavfi -i testsrc2=size=320x180:rate=25:duration=6 -f lavfi -i "
                "mandelbrot=size=320x180:rate=25,trim=duration=6 -f lavfi -i smptebars=size=320x180:rate=25:duration=4 "
                "-filter_complex \"[1]setpts=PTS-STARTPTS,format=yuv420p[m];[0]format=yuv420p[t];"
                "[t][m]xfade=transition=fade:duration=0.6:offset=2[a];[a]fade=t=out:st=5.0:d=0.4[b];"
                "[2]format=yuv420p,fade=t=in:st=0:d=0.4[s];[b][s]concat=n=2:v=1[c]\" -map [c] -c:v libx264 -crf 18");
}

// The page is reduced to a list of facts by the Python reader, and the same list is built from
// separate CSV runs of each input. Equality then shows that the page leaves out nothing, adds
// nothing and keeps the order.
TEST(Html, ScenesEventsAndSettingsOnOneSelfContainedPage) {
    const std::string transitions = TransitionsClip();
    const fs::path page = WorkPath("page_" + std::to_string(getpid()) + ".html");
    const Result r = Tool("-q -o /dev/null --html " + Quote(page.string()) + " " + Quote(kSample) + " " +
                          Quote(transitions));
    ASSERT_EQ(r.status, 0) << r.err;
    // The reader prints its reason to standard output before it exits with 1, which is why the
    // assertion below shows both streams.
    const Result read = Shell("python3 " + Quote(WriteFile("read_page.py", kRead)) + " " + Quote(page.string()));
    ASSERT_EQ(read.status, 0) << read.out << read.err;
    std::vector<std::string> expected = Expected(1, kSample);
    const std::vector<std::string> second = Expected(2, transitions);
    expected.insert(expected.end(), second.begin(), second.end());
    // The reader emits this line for a text that is just "command". One entry at the end means the
    // settings come once, after both sections.
    expected.push_back("settings");
    EXPECT_EQ(Lines(read.out), expected);
    // Every kind is on the page: cuts and a flash from the sample, a
    // dissolve and a fade from the other clip.
    for (const char *kind : {"1 cut ", "1 flash ", "2 dissolve ", "2 fade "})
        EXPECT_NE(read.out.find(kind), std::string::npos) << kind << "\n" << read.out;
    fs::remove(page);
}

// Width and height of a PNG from its header.
bool PngSize(const std::string &png, uint32_t *width, uint32_t *height) {
    // The 24 bytes are the 8 byte signature, the first chunk's length and type at 8 and 12, and
    // the two sizes at 16 and 20. On a mismatch the outputs are left untouched.
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return false;
    // PNG stores numbers with the high byte first: 00 00 04 B0 is 4 * 256 + 176 = 1200. Going
    // through unsigned char keeps a byte such as B0 from being sign-extended where char is signed.
    const auto be32 = [&](std::size_t at) {
        return static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 | static_cast<unsigned char>(png[at + 3]);
    };
    *width = be32(16);
    *height = be32(20);
    return true;
}

TEST(Html, RendersInAHeadlessBrowser) {
    if (Shell("command -v chromium >/dev/null").status != 0) GTEST_SKIP() << "no chromium (apt-get install chromium)";
    const std::string tag = std::to_string(getpid());
    const fs::path page = WorkPath("render_" + tag + ".html"), shot = WorkPath("render_" + tag + ".png");
    const fs::path profile = WorkPath("chromium_" + tag);
    // A profile left under the same process id must not influence this run.
    fs::remove_all(profile);
    const Result r = Tool("-q -o /dev/null --html " + Quote(page.string()) + " " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    // Chromium refuses to start as root with its sandbox on, hence the extra flag for that user
    // only. The window size here decides the screenshot's size, which the checks below repeat.
    const std::string browser = std::string("chromium --headless --disable-gpu --disable-quic --no-first-run "
                                            "--disable-background-networking --disable-component-update "
                                            "--disable-sync --user-data-dir=") +
                                Quote(profile.string()) + (geteuid() == 0 ? " --no-sandbox" : "") +
                                " --window-size=1200,900 ";
    const std::string url = "file://" + fs::absolute(page).string();
    const Result screenshot = Shell(browser + "--screenshot=" + Quote(shot.string()) + " " + Quote(url) + " 2>&1");
    ASSERT_EQ(screenshot.status, 0) << screenshot.out;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngSize(ReadFile(shot), &width, &height)) << screenshot.out;
    EXPECT_EQ(width, 1200u);
    EXPECT_EQ(height, 900u);
    // Drawn, not blank: the red of the cut marks and the thumbnails' colours.
    const Result rgb = Shell("ffmpeg -nostdin -v error -i " + Quote(shot.string()) + " -f rawvideo -pix_fmt rgb24 -");
    // Three bytes a pixel, 3,240,000 in all; a short read would make the pixel counts below
    // meaningless.
    ASSERT_EQ(rgb.out.size(), 1200u * 900u * 3u) << rgb.err;
    int64_t red = 0, dark = 0;
    for (std::size_t i = 0; i + 2 < rgb.out.size(); i += 3) {
        const int R = static_cast<unsigned char>(rgb.out[i]), G = static_cast<unsigned char>(rgb.out[i + 1]),
                  B = static_cast<unsigned char>(rgb.out[i + 2]);
        // Each comparison adds 0 or 1, so these are pixel counts. A white pixel sums to 765 and is
        // neither red nor dark, so an empty white page leaves both at 0.
        red += R > 180 && G < 80 && B < 80;
        dark += R + G + B < 150;
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(dark, 100);
    // The browser's document holds every scene.
    const Result dom = Shell(browser + "--dump-dom " + Quote(url) + " 2>/dev/null");
    ASSERT_EQ(dom.status, 0);
    std::size_t figures = 0;
    // The search position is set inside the condition, and the increment moves it past the start
    // of the last match so that the same figure is not found again.
    for (std::size_t at = 0; (at = dom.out.find("<figure class=\"scene\"", at)) != std::string::npos; ++at) ++figures;
    // The sample's three cuts divide it into four scenes.
    EXPECT_EQ(figures, 4u);
    fs::remove(page);
    fs::remove(shot);
    fs::remove_all(profile);
}

}  // namespace
