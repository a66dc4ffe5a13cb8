package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * Objects that are never closed: their native memory counts towards a limit tied to the heap's,
 * so the collector runs before they can exhaust the machine. Runs in its own VM with a 64 MB heap,
 * which is also the default limit.
 */
class UnclosedMemoryTest {
    private static final int WIDTH = 1920, HEIGHT = 1080;

    /** Resident size of this process, from /proc. */
    private static long residentBytes() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
            }
        }
        throw new IOException("no VmRSS in /proc/self/status");
    }

    /** A detector and an analyser, each given one 1080p frame, and dropped unclosed. */
    private static void dropAPair(byte[] frame) {
        new SceneChangeDetector().detect(frame, WIDTH, 0, WIDTH, HEIGHT);
        new SceneAnalyzer().analyze(frame, WIDTH, 0, WIDTH, HEIGHT);
    }

    /**
     * Each pair holds about 4 MB of native memory and almost nothing on the heap, so without the
     * count no collection would ever run: 2,000 pairs would take 8 GB. The run stops at the
     * first sign of that, long before it could hurt the machine.
     */
    @Test
    void thousandsOfUnclosedPairsStayWithinABound() throws IOException {
        final long bound = 384L << 20;
        byte[] frame = new byte[WIDTH * HEIGHT];
        for (int i = 0; i < 20; i++) dropAPair(frame);  // let the allocator settle
        long start = residentBytes();
        long peak = 0;
        for (int i = 1; i <= 2000; i++) {
            dropAPair(frame);
            if (i % 25 == 0) {
                long grown = residentBytes() - start;
                peak = Math.max(peak, grown);
                assertTrue(grown < bound, "resident size grew by " + grown + " bytes after " + i + " pairs");
            }
        }
        assertTrue(NativeMemory.reserved() <= NativeMemory.LIMIT);
        System.out.println("peak resident growth " + (peak >> 20) + " MB, limit " + (NativeMemory.LIMIT >> 20) + " MB");
    }

    /** Objects still reachable cannot be collected: past the limit, creating more throws. */
    @Test
    void reachableObjectsPastTheLimitThrowOutOfMemoryError() {
        List<SceneChangeDetector> kept = new ArrayList<>();
        byte[] frame = new byte[WIDTH * HEIGHT];
        try {
            OutOfMemoryError e = assertThrows(OutOfMemoryError.class, () -> {
                for (int i = 0; i < 1000; i++) {
                    SceneChangeDetector d = new SceneChangeDetector();
                    kept.add(d);
                    d.detect(frame, WIDTH, 0, WIDTH, HEIGHT);
                }
            });
            assertTrue(e.getMessage().contains("-Dscd.maxNativeMemory"), e.getMessage());
            assertTrue(kept.size() <= NativeMemory.LIMIT / ((long) WIDTH * HEIGHT) + 1, kept.size() + " kept");
        } finally {
            for (SceneChangeDetector d : kept) d.close();
        }
        // Closing gives it all back: a new one fits again.
        try (SceneChangeDetector d = new SceneChangeDetector()) {
            d.detect(frame, WIDTH, 0, WIDTH, HEIGHT);
        }
    }

    @Test
    void limitFromItsProperty() {
        assertEquals(Runtime.getRuntime().maxMemory(), NativeMemory.limit(null));
        assertEquals(3L << 30, NativeMemory.limit("3g"));
        assertEquals(512L << 20, NativeMemory.limit(" 512M "));
        assertEquals(1000, NativeMemory.limit("1000"));
        for (String bad : new String[] {"", "-1", "12x", "k", "99999999999g"}) {
            assertThrows(IllegalArgumentException.class, () -> NativeMemory.limit(bad), bad);
        }
    }
}
