package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import java.util.function.Function;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class SceneAnalyzerTest {
    private static final int W = Clips.WIDTH, H = Clips.HEIGHT;

    /** One way of handing a frame to an analyser. */
    interface Feed {
        List<SceneChange> analyze(SceneAnalyzer analyzer, byte[] frame, long pts);
    }

    static final Feed ARRAY = (a, f, pts) -> a.analyze(f, W, pts, W, H);
    static final Feed DIRECT = (a, f, pts) -> {
        // The plane 7 bytes into a buffer that ends right after it.
        ByteBuffer b = ByteBuffer.allocateDirect(7 + f.length).position(7);
        b.put(f).position(7);
        return a.analyze(b, W, pts, W, H);
    };
    static final Feed HEAP_AT_OFFSET = (a, f, pts) -> {
        ByteBuffer b = ByteBuffer.allocate(3 + f.length).position(3);
        b.put(f).position(3);
        return a.analyze(b, W, pts, W, H);
    };
    /** Rows padded to 176 bytes with junk that must not count. */
    static final Feed PADDED = (a, f, pts) -> {
        int stride = W + 16;
        byte[] padded = new byte[stride * H];
        for (int i = 0; i < padded.length; i++) padded[i] = (byte) (i * 31);
        for (int y = 0; y < H; y++) System.arraycopy(f, y * W, padded, y * stride, W);
        return a.analyze(padded, stride, pts, W, H);
    };

    static List<SceneChange> run(SceneAnalyzer analyzer, List<byte[]> frames, Feed feed,
            long num, long den) {
        List<SceneChange> changes = new ArrayList<>();
        for (int k = 0; k < frames.size(); k++) {
            byte[] frame = frames.get(k);
            byte[] before = frame.clone();
            List<SceneChange> decided = feed.analyze(analyzer, frame, Clips.pts(k, num, den));
            assertTrue(java.util.Arrays.equals(before, frame), "frame " + k + " changed");
            for (SceneChange c : decided) assertTrue(c.frameIndex() <= k, c + " after frame " + k);
            changes.addAll(decided);
        }
        changes.addAll(analyzer.finish());
        return changes;
    }

    static List<SceneChange> run(SceneAnalyzer.Options options, List<byte[]> frames, Feed feed) {
        try (SceneAnalyzer analyzer = new SceneAnalyzer(options)) {
            return run(analyzer, frames, feed, 25, 1);
        }
    }

    private static String summary(List<SceneChange> changes) {
        return changes.stream().map(c -> c.kind() + "@" + c.frameIndex()).collect(Collectors.joining(" "));
    }

    @Test
    void eachTransitionIsOneChangeOfItsKindAtItsFrame() {
        List<SceneChange> changes = run(SceneAnalyzer.Options.defaults(), Clips.everyKind(), ARRAY);
        assertEquals(5, changes.size(), summary(changes));
        SceneChange cut = changes.get(0), flash = changes.get(1), fade = changes.get(2),
                dissolve = changes.get(3), blended = changes.get(4);

        assertEquals(List.of(SceneChange.Kind.CUT, 40L, 40L, 40L, 0), List.of(cut.kind(),
                cut.frameIndex(), cut.firstFrame(), cut.lastFrame(), cut.Duration));
        // The detector's report behind it: its grid frame and its confidence.
        assertEquals(40, cut.FrameNumber);
        assertEquals(cut.confidence(), cut.Probability);
        assertTrue(cut.confidence() > 0.5f, cut.toString());

        assertEquals(SceneChange.Kind.FLASH, flash.kind());
        assertFalse(flash.isBoundary());
        assertEquals(71, flash.frameIndex()); // the frame after the flash

        assertEquals(SceneChange.Kind.FADE, fade.kind());
        assertEquals(110, fade.frameIndex()); // the first frame after the black ones
        assertTrue(fade.firstFrame() <= 101 && fade.lastFrame() >= 115, fade.toString());

        assertEquals(SceneChange.Kind.DISSOLVE, dissolve.kind());
        assertTrue(dissolve.frameIndex() >= 160 && dissolve.frameIndex() <= 166, dissolve.toString());
        assertTrue(dissolve.firstFrame() <= dissolve.frameIndex()
                && dissolve.frameIndex() <= dissolve.lastFrame(), dissolve.toString());

        assertEquals(List.of(SceneChange.Kind.CUT, 221L, 220L, 221L, 1), List.of(blended.kind(),
                blended.frameIndex(), blended.firstFrame(), blended.lastFrame(), blended.Duration));
        for (SceneChange c : changes) assertEquals(c.frameIndex() * 40_000, c.timeMicros(), c.toString());
    }

    /** Changes travel between the workers of a pipeline as they are. */
    @Test
    void changesSurviveSerialization() throws Exception {
        List<SceneChange> changes = new ArrayList<>(run(SceneAnalyzer.Options.defaults(), Clips.everyKind(), ARRAY));
        java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
        try (java.io.ObjectOutputStream out = new java.io.ObjectOutputStream(bytes)) {
            out.writeObject(changes);
        }
        try (java.io.ObjectInputStream in = new java.io.ObjectInputStream(
                new java.io.ByteArrayInputStream(bytes.toByteArray()))) {
            assertEquals(changes, in.readObject());
        }
    }

    @Test
    void everyWayOfPassingTheFrameGivesTheSameChanges() {
        List<byte[]> frames = Clips.everyKind();
        List<SceneChange> expected = run(SceneAnalyzer.Options.defaults(), frames, ARRAY);
        for (Feed feed : List.of(DIRECT, HEAP_AT_OFFSET, PADDED)) {
            assertEquals(expected, run(SceneAnalyzer.Options.defaults(), frames, feed));
        }
    }

    /** Times are the ones given with the frames, at any rate; indices count the frames. */
    @ParameterizedTest
    @ValueSource(strings = {"25/1", "30000/1001", "24/1"})
    void timesAreTheGivenOnes(String rate) {
        long num = Long.parseLong(rate.split("/")[0]), den = Long.parseLong(rate.split("/")[1]);
        List<SceneChange> at25 = run(SceneAnalyzer.Options.defaults(), Clips.everyKind(), ARRAY);
        List<SceneChange> changes;
        try (SceneAnalyzer analyzer = new SceneAnalyzer()) {
            changes = run(analyzer, Clips.everyKind(), ARRAY, num, den);
        }
        assertEquals(summary(at25), summary(changes));
        for (SceneChange c : changes) {
            assertEquals(Clips.pts((int) c.frameIndex(), num, den), c.timeMicros(), c.toString());
        }
    }

    @Test
    void optionsChangeWhatIsKept() {
        SceneAnalyzer.Options defaults = SceneAnalyzer.Options.defaults();
        assertEquals(defaults, SceneAnalyzer.Options.builder().build());
        assertEquals(defaults, defaults.toBuilder().build());
        List<byte[]> frames = Clips.everyKind();

        // Without the flash check nothing is reported as a flash; the frames around this one
        // show the same shot, so its report is no boundary either.
        List<SceneChange> all = run(defaults, frames, ARRAY);
        List<SceneChange> noCheck = run(defaults.toBuilder().flashCheck(false).build(), frames, ARRAY);
        all.removeIf(c -> c.kind() == SceneChange.Kind.FLASH);
        assertEquals(4, all.size());
        assertEquals(all, noCheck);

        // Scenes of at least 60 frames: the cut at 40 comes too soon after the first frame, the
        // dissolve at 162 too soon after the fade at 110; the flash is no boundary.
        List<SceneChange> longScenes = run(defaults.toBuilder().minimumSceneFrames(60).build(), frames, ARRAY);
        assertEquals("FLASH@71 FADE@110 CUT@221", summary(longScenes));
        // The same in time: 60 frames at 25 fps.
        assertEquals(longScenes, run(defaults.toBuilder().minimumSceneMicros(2_400_000).build(), frames, ARRAY));

        // A confidence above every report's keeps no cut.
        List<SceneChange> confident = run(defaults.toBuilder().minimumConfidence(100f).build(), frames, ARRAY);
        assertTrue(confident.stream().noneMatch(c -> c.kind() == SceneChange.Kind.CUT), summary(confident));

        assertThrows(IllegalArgumentException.class, () -> SceneAnalyzer.Options.builder().minimumSceneFrames(-1));
        assertThrows(IllegalArgumentException.class, () -> SceneAnalyzer.Options.builder().minimumSceneMicros(-1));
        assertThrows(IllegalArgumentException.class, () -> SceneAnalyzer.Options.builder().minimumConfidence(Float.NaN));
    }

    @Test
    void finishDecidesTheEndAndStartsANewStream() {
        List<byte[]> frames = Clips.everyKind().subList(0, 104);
        try (SceneAnalyzer analyzer = new SceneAnalyzer()) {
            List<SceneChange> first = run(analyzer, frames, ARRAY, 25, 1);
            // The same frames again count from 0 and give the same changes, as does a reset.
            assertEquals(first, run(analyzer, frames, ARRAY, 25, 1));
            for (int k = 0; k < 50; k++) analyzer.analyze(frames.get(k), W, k * 40_000L, W, H);
            analyzer.reset();
            assertEquals(first, run(analyzer, frames, ARRAY, 25, 1));
        }
    }

    @Test
    void badCallsThrowAndLeaveTheAnalysisAlone() {
        List<byte[]> frames = Clips.everyKind().subList(0, 100);
        List<SceneChange> clean = run(SceneAnalyzer.Options.defaults(), frames, ARRAY);
        List<Function<SceneAnalyzer, Object>> bad = List.of(
                a -> a.analyze((byte[]) null, W, 0, W, H),
                a -> a.analyze((ByteBuffer) null, W, 0, W, H),
                a -> a.analyze(new byte[W * H - 1], W, 0, W, H),
                a -> a.analyze(new byte[W * H], W, 0, W + 1, H),
                a -> a.analyze(new byte[W * H], W, 0, -1, H),
                a -> a.analyze(new byte[W * H], W, 0, W, -1),
                a -> a.analyze(ByteBuffer.allocateDirect(W * H).position(1), W, 0, W, H),
                a -> a.analyze(ByteBuffer.allocate(16), 65536, 0, 1, 65536));
        for (Function<SceneAnalyzer, Object> call : bad) {
            try (SceneAnalyzer analyzer = new SceneAnalyzer()) {
                List<SceneChange> changes = new ArrayList<>();
                for (int k = 0; k < frames.size(); k++) {
                    if (k == 45) {
                        RuntimeException e = assertThrows(RuntimeException.class, () -> call.apply(analyzer));
                        assertTrue(e instanceof IllegalArgumentException || e instanceof NullPointerException, e.toString());
                    }
                    changes.addAll(analyzer.analyze(frames.get(k), W, k * 40_000L, W, H));
                }
                changes.addAll(analyzer.finish());
                assertEquals(clean, changes);
            }
        }
    }

    @Test
    void closedAnalyzersThrowAndUnclosedOnesAreFreed() throws InterruptedException {
        SceneAnalyzer analyzer = new SceneAnalyzer();
        analyzer.close();
        assertTrue(analyzer.isClosed());
        analyzer.close();
        assertThrows(IllegalStateException.class, () -> analyzer.analyze(new byte[4], 2, 0, 2, 2));
        assertThrows(IllegalStateException.class, () -> analyzer.analyze((ByteBuffer) null, 2, 0, 2, 2));
        assertThrows(IllegalStateException.class, analyzer::finish);
        assertThrows(IllegalStateException.class, analyzer::reset);

        List<BooleanSupplier> freed = new ArrayList<>();
        for (int i = 0; i < 200; i++) {
            SceneAnalyzer unclosed = new SceneAnalyzer();
            unclosed.analyze(new byte[64], 8, 0, 8, 8);
            freed.add(unclosed.nativeFreed());
        }
        Freeing.assertAllFreed(freed);
    }
}
