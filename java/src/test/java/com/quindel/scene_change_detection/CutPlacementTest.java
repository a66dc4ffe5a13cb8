package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.IntUnaryOperator;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Cuts are placed by counting the frames given, so their index and time hold at any frame rate. */
class CutPlacementTest {
    private static final int WIDTH = 4, HEIGHT = 2;

    /** The k-th timestamp at num/den frames per second, rounded to microseconds, from {@code start}. */
    private static long pts(long start, int k, long num, long den) {
        return start + Math.round(k * 1_000_000.0 * den / num);
    }

    private static byte[] uniform(int value) {
        byte[] frame = new byte[WIDTH * HEIGHT];
        Arrays.fill(frame, (byte) value);
        return frame;
    }

    /** Feeds {@code frames} frames of the given values; returns the cuts with the call that gave each. */
    private static List<long[]> feed(SceneChangeDetector detector, IntUnaryOperator value, int frames,
            long start, long num, long den, boolean direct) {
        List<long[]> cuts = new ArrayList<>();
        ByteBuffer buffer = ByteBuffer.allocateDirect(WIDTH * HEIGHT);
        for (int k = 0; k < frames; k++) {
            byte[] frame = uniform(value.applyAsInt(k));
            long t = pts(start, k, num, den);
            var cut = direct
                    ? detector.detect(buffer.clear().put(frame).flip(), WIDTH, t, WIDTH, HEIGHT)
                    : detector.detect(frame, WIDTH, t, WIDTH, HEIGHT);
            int call = k;
            cut.ifPresent(c -> cuts.add(new long[] {call, c.frameIndex(), c.timeMicros(),
                    c.Duration, c.firstFrame(), c.lastFrame(), c.FrameNumber}));
        }
        return cuts;
    }

    /**
     * A hard cut into frame 30 and, in a later shot, one through the intermediate frame 60 into
     * frame 61, at each rate and from a start time that is not 0: the index is the frame's, the
     * time the one given with it, while the grid frame follows the 25 fps grid.
     */
    @ParameterizedTest(name = "{0}/{1} fps from {2} us, direct {3}")
    @CsvSource({
        "25, 1, 0, false", "25, 1, 0, true",
        "30000, 1001, 0, false", "30000, 1001, 3600000000, true",
        "24, 1, 0, false", "24, 1, 1000, true",
    })
    void indexAndTimeAreThoseOfTheFirstNewFrame(long num, long den, long start, boolean direct) {
        IntUnaryOperator shots = k -> k < 30 ? 100 : k < 60 ? 200 : k == 60 ? 150 : 100;
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            List<long[]> cuts = feed(detector, shots, 80, start, num, den, direct);
            assertEquals(2, cuts.size());
            long[] hard = cuts.get(0), soft = cuts.get(1);
            // Counted back 7 calls for a cut between adjacent frames, 6 through one frame.
            assertEquals(List.of(37L, 30L, pts(start, 30, num, den), 0L, 30L, 30L),
                    List.of(hard[0], hard[1], hard[2], hard[3], hard[4], hard[5]));
            assertEquals(List.of(67L, 61L, pts(start, 61, num, den), 1L, 60L, 61L),
                    List.of(soft[0], soft[1], soft[2], soft[3], soft[4], soft[5]));
            // The detector's own number counts on its 25 fps grid from the clock's origin.
            if (num == 25 && start == 0) assertEquals(List.of(30L, 61L), List.of(hard[6], soft[6]));

            // After a reset indices count from 0 again, whatever the timestamps do.
            detector.reset();
            List<long[]> again = feed(detector, k -> k < 20 ? 100 : 200, 40, start + 1_000_000_000,
                    num, den, direct);
            assertEquals(1, again.size());
            assertEquals(20, again.get(0)[1]);
            assertEquals(pts(start + 1_000_000_000, 20, num, den), again.get(0)[2]);
        }
    }
}
