package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.Test;

/**
 * Several threads on one detector: calls are serialised and close() from another thread waits for
 * the call in progress, so nothing crashes (the sanitizer build runs this with AddressSanitizer in
 * the VM, where a call on a freed detector is a heap-use-after-free) and every call after close
 * throws IllegalStateException.
 */
class ConcurrencyTest {
    private static final int WIDTH = 320, HEIGHT = 180;
    private static final int ROUNDS = 200;
    private static final int THREADS = 3;

    /** Runs {@code work} on {@code threads} threads and rethrows the first failure. */
    private static void onThreads(int threads, ThreadBody work) throws Exception {
        List<Throwable> failures = new ArrayList<>();
        List<Thread> started = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            int id = t;
            Thread thread = new Thread(() -> {
                try {
                    work.run(id);
                } catch (Throwable e) {
                    synchronized (failures) {
                        failures.add(e);
                    }
                }
            });
            thread.start();
            started.add(thread);
        }
        for (Thread thread : started) thread.join();
        if (!failures.isEmpty()) throw new AssertionError(failures.get(0));
    }

    interface ThreadBody {
        void run(int thread) throws Exception;
    }

    private static byte[] frame(int value) {
        byte[] frame = new byte[WIDTH * HEIGHT];
        Arrays.fill(frame, (byte) value);
        return frame;
    }

    interface Call {
        void run(int thread, long k);
    }

    /**
     * One round: {@link #THREADS} threads make calls on {@code target} until they throw, while
     * another thread closes it once each has made a few calls, so the close lands while calls are
     * running or queued. Every call after the close throws IllegalStateException, and the native
     * side is freed.
     */
    private static void closeWhileCalling(
            AutoCloseable target, BooleanSupplier isClosed, BooleanSupplier nativeFreed, Call call)
            throws Exception {
        CountDownLatch started = new CountDownLatch(THREADS);
        Thread closer = new Thread(() -> {
            try {
                started.await();
                target.close();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            } catch (Exception e) {
                throw new AssertionError(e);
            }
        });
        closer.start();
        onThreads(THREADS, id -> {
            for (long k = 0; ; k++) {
                if (k == 3) started.countDown();
                try {
                    call.run(id, k);
                } catch (IllegalStateException closed) {
                    assertTrue(isClosed.getAsBoolean());
                    assertTrue(k >= 3 || started.getCount() < THREADS, "closed too early");
                    return;
                }
            }
        });
        closer.join();
        assertTrue(isClosed.getAsBoolean());
        assertTrue(nativeFreed.getAsBoolean());
    }

    /** Three threads detect (byte[], direct buffer, heap buffer, now and then a reset). */
    @Test
    void closingWhileOtherThreadsDetectIsSafe() throws Exception {
        byte[] array = frame(100);
        ByteBuffer direct = ByteBuffer.allocateDirect(array.length).put(array).flip();
        for (int round = 0; round < ROUNDS; round++) {
            SceneChangeDetector detector = new SceneChangeDetector();
            closeWhileCalling(detector, detector::isClosed, detector.nativeFreed(), (id, k) -> {
                switch ((int) ((k + id) % 4)) {
                    case 0: detector.detect(array, WIDTH, k * 40_000, WIDTH, HEIGHT); break;
                    case 1: detector.detect(direct, WIDTH, k * 40_000, WIDTH, HEIGHT); break;
                    case 2: detector.detect(ByteBuffer.wrap(array), WIDTH, k * 40_000, WIDTH, HEIGHT); break;
                    default: if (k % 16 == 3) detector.reset(); else detector.isClosed();
                }
            });
        }
    }

    /** The same for an analyser: threads analysing, finishing and resetting while it closes. */
    @Test
    void closingWhileOtherThreadsAnalyzeIsSafe() throws Exception {
        byte[] array = Clips.picture(1, 0);
        byte[] other = Clips.picture(2, 0);
        ByteBuffer direct = ByteBuffer.allocateDirect(array.length).put(other).flip();
        int w = Clips.WIDTH, h = Clips.HEIGHT;
        for (int round = 0; round < ROUNDS / 4; round++) {
            SceneAnalyzer analyzer = new SceneAnalyzer();
            closeWhileCalling(analyzer, analyzer::isClosed, analyzer.nativeFreed(), (id, k) -> {
                switch ((int) ((k + id) % 8)) {
                    case 0: case 1: case 2: analyzer.analyze(array, w, k * 40_000, w, h); break;
                    case 3: case 4: case 5: analyzer.analyze(direct, w, k * 40_000, w, h); break;
                    case 6: analyzer.finish(); break;
                    default: if (k % 32 == 7) analyzer.reset(); else analyzer.isClosed();
                }
            });
        }
    }

    /**
     * Threads calling detect on one detector at once take turns: no frame is lost from the count,
     * so a cut fed afterwards is placed at its index among all the frames given.
     */
    @Test
    void concurrentCallsAreSerialisedAndAllCounted() throws Exception {
        final int perThread = 500;
        byte[] grey = frame(100);
        byte[] bright = frame(200);
        ByteBuffer direct = ByteBuffer.allocateDirect(grey.length).put(grey).flip();
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            CyclicBarrier together = new CyclicBarrier(THREADS);
            onThreads(THREADS, id -> {
                together.await();
                for (int k = 0; k < perThread; k++) {
                    boolean cut = id % 2 == 0
                            ? detector.detect(grey, WIDTH, 0, WIDTH, HEIGHT).isPresent()
                            : detector.detect(direct, WIDTH, 0, WIDTH, HEIGHT).isPresent();
                    assertTrue(!cut, "a constant stream has no cut");
                }
            });
            long given = (long) THREADS * perThread;
            List<Long> cuts = new ArrayList<>();
            for (int k = 0; k < 20; k++) {
                detector.detect(k < 10 ? grey : bright, WIDTH, 0, WIDTH, HEIGHT)
                        .ifPresent(c -> cuts.add(c.frameIndex()));
            }
            assertEquals(List.of(given + 10), cuts);
        }
    }
}
