/*
 * Builds the progress line from the state of the inputs. One pass sums frames, lengths and shares
 * and picks the input to name; the parts of the line are then appended, and those whose numbers
 * are missing are left out.
 */
#include "run/progress.h"

#include <algorithm>
#include <cstdio>

namespace scdetect {

namespace {

constexpr std::size_t kMaxName = 40;

std::string Printable(const std::string &name) {
    // A name of 50 bytes becomes "..." and its last 37 bytes, 40 in all.
    std::string shown = name.size() > kMaxName ? "..." + name.substr(name.size() - (kMaxName - 3)) : name;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", 100.0 * share);
    return text;
}

}  // namespace

std::string ProgressLine(const std::vector<InputProgress> &inputs, double seconds) {
    int64_t done = 0, total = 0;
    bool all_known = true;
    double share_sum = 0;
    const InputProgress *current = nullptr;
    std::size_t current_index = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputProgress &p = inputs[i];
        done += p.frames;
        if (p.length < 0 && !p.finished) all_known = false;
        // A finished input counts with the frames it really had, whatever length was announced, so
        // done and total agree on it.
        total += p.finished ? p.frames : p.length > 0 ? p.length : 0;
        if (p.finished)
            share_sum += 1;
        else if (p.length > 0)
            share_sum += static_cast<double>(std::min(p.frames, p.length)) / static_cast<double>(p.length);
        if (!current && !p.finished && p.length != -2) {
            current = &p;
            current_index = i;
        }
    }
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string line = "scdetect: ";
    if (current) {
        if (inputs.size() > 1)
            line += std::to_string(current_index + 1) + "/" + std::to_string(inputs.size()) + " ";
        line += Printable(current->name) + ": " + std::to_string(current->frames) + " frames";
    } else {
        line += std::to_string(done) + " frames";
    }
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.0f fps", fps);
    line += rate;
    if (current && current->length > 0 && current->frames <= current->length)
        line += ", " + Percent(static_cast<double>(current->frames) / static_cast<double>(current->length));
    // Inputs weigh the same whatever their length: one finished and one at 20% give 60%.
    if (inputs.size() > 1) line += "; all " + Percent(share_sum / static_cast<double>(inputs.size()));
    if (all_known && total > 0 && done <= total && fps > 0) {
        // Adding 0.5 rounds to the nearest second: 500 frames left at 150 fps are 3.33 s, shown as
        // 0:03.
        const auto left = static_cast<long long>(static_cast<double>(total - done) / fps + 0.5);
        char text[48];
        std::snprintf(text, sizeof text, ", %lld:%02lld left", left / 60, left % 60);
        line += text;
    }
    return line;
}

}  // namespace scdetect
