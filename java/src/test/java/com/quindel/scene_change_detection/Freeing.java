package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.function.BooleanSupplier;

/** Waits, through full collections, for unreachable objects' native sides to be freed. */
final class Freeing {
    private Freeing() {}

    /** Asserts that every probe reports its native object freed within a minute of collections. */
    static void assertAllFreed(List<BooleanSupplier> probes) throws InterruptedException {
        long deadline = System.nanoTime() + 60_000_000_000L;
        while (unfreed(probes) > 0 && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(10);
        }
        assertEquals(0, unfreed(probes), "native objects still held after their owners were dropped");
    }

    private static long unfreed(List<BooleanSupplier> probes) {
        return probes.stream().filter(p -> !p.getAsBoolean()).count();
    }
}
