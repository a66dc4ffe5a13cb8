package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * SceneAnalyzer and scdetect, run on the same frames, agree: the analyser's boundaries (every
 * change but flashes) are where the tool's scenes begin, in frames and in time.
 */
class ToolAgreementTest {
    /** The scdetect binary, named by the build. */
    private static final String TOOL = System.getProperty("scd.scdetect");

    private static final Pattern OBJECT = Pattern.compile("\\{[^{}]*\\}");
    private static final Pattern FIRST_FRAME = Pattern.compile("\"first_frame\"\\s*:\\s*(\\d+)");
    private static final Pattern START = Pattern.compile("\"start\"\\s*:\\s*([-0-9.eE]+)");

    private static String field(Pattern pattern, String object) {
        Matcher m = pattern.matcher(object);
        if (!m.find()) throw new AssertionError(pattern + " not in " + object);
        return m.group(1);
    }

    @ParameterizedTest
    @ValueSource(strings = {"25", "30000/1001", "24"})
    void boundariesAreTheToolsSceneStarts(String rate, @TempDir Path tmp)
            throws IOException, InterruptedException {
        assertNotNull(TOOL, "the build passes -Dscd.scdetect=/path/to/scdetect");
        String[] parts = (rate.contains("/") ? rate : rate + "/1").split("/");
        long num = Long.parseLong(parts[0]), den = Long.parseLong(parts[1]);
        List<byte[]> frames = Clips.everyKind();
        Path clip = tmp.resolve("clip.gray");
        try (OutputStream out = Files.newOutputStream(clip)) {
            for (byte[] f : frames) out.write(f);
        }

        Process tool = new ProcessBuilder(TOOL, "--quiet", "--raw", Clips.WIDTH + "x" + Clips.HEIGHT,
                "--fps", rate, "--format", "json", clip.toString())
                .redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        String json = new String(tool.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, tool.waitFor(), json);
        Matcher list = Pattern.compile("\"scenes\"\\s*:\\s*\\[([^\\]]*)\\]").matcher(json);
        assertTrue(list.find(), json);
        String scenes = list.group(1);
        List<Long> toolStarts = new ArrayList<>();
        List<Long> toolTimes = new ArrayList<>();
        for (Matcher m = OBJECT.matcher(scenes); m.find(); ) {
            long first = Long.parseLong(field(FIRST_FRAME, m.group()));
            if (first == 0) continue; // the first scene starts at the first frame
            toolStarts.add(first);
            toolTimes.add(Math.round(Double.parseDouble(field(START, m.group())) * 1e6));
        }

        List<Long> starts = new ArrayList<>();
        List<Long> times = new ArrayList<>();
        try (SceneAnalyzer analyzer = new SceneAnalyzer()) {
            List<SceneChange> changes = SceneAnalyzerTest.run(analyzer, frames, SceneAnalyzerTest.ARRAY, num, den);
            for (SceneChange c : changes) {
                if (!c.isBoundary()) continue;
                starts.add(c.frameIndex());
                times.add(c.timeMicros());
            }
        }
        assertEquals(4, starts.size(), starts.toString()); // the clip's cut, fade, dissolve and cut
        assertEquals(toolStarts, starts, json);
        assertEquals(toolTimes, times, json);
    }
}
