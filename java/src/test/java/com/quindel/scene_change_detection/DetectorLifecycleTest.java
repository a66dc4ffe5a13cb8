package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.Test;

class DetectorLifecycleTest {
    @Test
    void closeIsIdempotentAndEveryLaterCallThrows() {
        SceneChangeDetector detector = new SceneChangeDetector();
        assertFalse(detector.isClosed());
        detector.close();
        assertTrue(detector.isClosed());
        detector.close();
        assertThrows(IllegalStateException.class, () -> detector.detect(new byte[8], 4, 0, 4, 2));
        assertThrows(IllegalStateException.class,
                () -> detector.detect(ByteBuffer.allocateDirect(8), 4, 0, 4, 2));
        assertThrows(IllegalStateException.class, detector::reset);
        // Closed is reported before any argument is looked at.
        assertThrows(IllegalStateException.class, () -> detector.detect((byte[]) null, 4, 0, -1, 2));
        detector.close();
    }

    @Test
    void tryWithResourcesCloses() {
        SceneChangeDetector kept;
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            kept = detector;
        }
        assertTrue(kept.isClosed());
    }

    /** Calls that reported: 20 frames of the stream's first value, maybe a reset, then the stream. */
    private static List<Integer> reportsAfterAPreviousRun(Streams.Stream stream, boolean reset) {
        List<Integer> calls = new ArrayList<>();
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            byte[] grey = Streams.CUT_AT_30.frame(0);
            for (int k = 0; k < 20; k++) detector.detect(grey, 4, 40_000L * k, 4, 2);
            if (reset) detector.reset();
            for (int k = 0; k < Streams.CALLS; k++) {
                if (detector.detect(stream.frame(k), 4, stream.timestamp(k), 4, 2).isPresent()) calls.add(k);
            }
        }
        return calls;
    }

    @Test
    void resetRestartsTheWarmUp() {
        // A cut at frame 7 is too early to be seen by a fresh detector, but a warmed-up one sees it.
        Streams.Stream early = new Streams.Stream("cut_at_7", k -> k < 7 ? 100 : 200);
        assertEquals(List.of(), reportsAfterAPreviousRun(early, true));
        assertEquals(List.of(14), reportsAfterAPreviousRun(early, false));
    }

    @Test
    void unclosedDetectorsAreFreedOnceUnreachable() throws InterruptedException {
        List<BooleanSupplier> freed = new ArrayList<>();
        for (int i = 0; i < 200; i++) {
            SceneChangeDetector detector = new SceneChangeDetector();
            detector.detect(new byte[64], 8, 0, 8, 8);
            freed.add(detector.nativeFreed());
        }
        Freeing.assertAllFreed(freed);
    }

    /** Resident size of this process, from /proc. */
    private static long residentBytes() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
            }
        }
        throw new IOException("no VmRSS in /proc/self/status");
    }

    /**
     * Creating, using and destroying a detector leaves nothing behind: a leak of even the detector
     * record alone (a few hundred bytes) would grow the process by far more than the bound.
     */
    @Test
    void createUseDestroyLoopsLeaveNoNativeMemoryBehind() throws IOException {
        final int cycles = 1_000_000;
        final long bound = 32L << 20;
        byte[] frame = new byte[256];
        SceneChange out = new SceneChange();
        Runnable rawCycle = () -> {
            long handle = NativeScd.scdCreate();
            NativeScd.scdDetect(handle, frame, 16, 0, 16, 16, out);  // allocates the frame copy
            NativeScd.scdDestroy(handle);
        };
        for (int i = 0; i < cycles / 10; i++) rawCycle.run();  // let the JIT and allocator settle
        long start = residentBytes();
        for (int i = 0; i < cycles; i++) rawCycle.run();
        long grown = residentBytes() - start;
        assertTrue(grown < bound, "resident size grew by " + grown + " bytes over " + cycles + " cycles");

        start = residentBytes();
        for (int i = 0; i < cycles / 4; i++) {
            try (SceneChangeDetector detector = new SceneChangeDetector()) {
                detector.detect(frame, 16, 0, 16, 16);
            }
        }
        grown = residentBytes() - start;
        assertTrue(grown < bound, "resident size grew by " + grown + " bytes over " + cycles / 4
                + " detectors");
    }
}
