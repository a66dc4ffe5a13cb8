package com.quindel.scene_change_detection;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.util.Objects;
import java.util.Optional;
import java.util.function.BooleanSupplier;

/**
 * Finds cuts between shots in one stream of frames.
 *
 * <p>Give it one 8-bit plane per frame (usually the luma plane), in presentation order, with the
 * frame's presentation time in microseconds. Seven frames after a cut between two adjacent frames
 * (six after a cut through one intermediate frame) {@link #detect} returns it; nothing is reported
 * during the first 15 frames after creation or {@link #reset()}. Each cut names the first frame
 * of the new shot by its index among the frames given ({@link SceneChange#frameIndex()}) and by the
 * timestamp given with it ({@link SceneChange#timeMicros()}), exact at any frame rate, besides the
 * detector's own frame number on a 25 frames per second grid ({@link SceneChange#FrameNumber}).
 *
 * <pre>{@code
 * try (SceneChangeDetector detector = new SceneChangeDetector()) {
 *     for (Frame f : frames)
 *         detector.detect(f.luma, f.stride, f.ptsMicros, f.width, f.height)
 *                 .ifPresent(cut -> System.out.println("new shot at frame " + cut.frameIndex()));
 * }
 * }</pre>
 *
 * <p>A detector holds native memory until {@link #close()}; one that is never closed is freed
 * after it becomes unreachable, but closing it (try-with-resources) frees it at once. That memory
 * counts towards a limit, the system property {@code scd.maxNativeMemory} (bytes, or with {@code
 * k}, {@code m} or {@code g}; by default the heap's maximum): a detector or analyser that would
 * pass it first has the collector free unreachable ones, then throws {@link OutOfMemoryError}
 * from {@code detect} or the constructor. A detector
 * is meant for one stream, so one thread at a time; calls from several threads are safe but
 * serialised, each frame taking its turn. {@link #close()} may be called from any thread, also to
 * cancel: it waits for a call in progress to return, and every later call throws {@link
 * IllegalStateException}. Separate detectors are independent.
 *
 * <p>The native library is loaded on first use: from the file named by the system property
 * {@code scd.library.path} if it is set; otherwise the copy bundled in this jar; otherwise {@code
 * System.loadLibrary("scd")}. If none loads, an {@link UnsatisfiedLinkError} says what was tried.
 */
public final class SceneChangeDetector implements AutoCloseable {
    private static final Cleaner CLEANER = Cleaner.create();
    /** Calls back from a report to the first frame of the new shot, less its duration. */
    private static final int REPORT_DELAY = NativeConstants.REPORT_DELAY;

    /**
     * The native detector and what the Java side counts, guarded by this object's monitor: every
     * call holds it while the native side works, so that close, which also takes it, cannot free
     * the detector under a running call. The cleaner's action, so it must not refer to the
     * detector.
     */
    private static final class Handle implements Runnable {
        private long value;
        /** Frames given since creation or the last reset. */
        long frames;
        /** Their timestamps, by index modulo the length: enough for the report delay. */
        final long[] times = new long[REPORT_DELAY + 1];
        /** The geometry of the last frame given; the detector keeps a copy of it. */
        private int stride, width, height;
        /** The native memory it holds, counted until it is freed. */
        final NativeMemory.Held held;

        /** Tells whether the detector keeps a copy of this geometry, so that it reads in place. */
        boolean keepsCopyOf(int stride, int width, int height) {
            return frames > 0 && stride == this.stride && width == this.width && height == this.height;
        }

        Handle(long value, NativeMemory.Held held) {
            this.value = value;
            this.held = held;
        }

        long live() {
            if (value == 0) throw new IllegalStateException("the scene-change detector is closed");
            return value;
        }

        boolean closed() {
            return value == 0;
        }

        /** Counts the frame just analysed and places its report, if there is one. */
        Optional<SceneChange> given(long timestampMicros, int stride, int width, int height,
                int reported, SceneChange cut) {
            this.stride = stride;
            this.width = width;
            this.height = height;
            long index = frames++;
            times[(int) (index % times.length)] = timestampMicros;
            if (reported != 1) return Optional.empty();
            long first = index - REPORT_DELAY + cut.Duration;
            cut.placeCut(first, times[(int) (first % times.length)]);
            return Optional.of(cut);
        }

        @Override
        public synchronized void run() {
            long h = value;
            value = 0;
            if (h != 0) {
                NativeScd.scdDestroy(h);
                held.free();
            }
        }
    }

    private final Handle handle;
    private final Cleaner.Cleanable cleanable;

    /**
     * Creates a detector.
     *
     * @throws OutOfMemoryError if there is no native memory for it
     * @throws UnsatisfiedLinkError if the native library cannot be loaded
     */
    public SceneChangeDetector() {
        NativeMemory.Held held = new NativeMemory.Held();
        long h = NativeScd.scdCreate();
        if (h == 0) {
            held.free();
            throw new OutOfMemoryError("no native memory for a scene-change detector");
        }
        handle = new Handle(h, held);
        cleanable = CLEANER.register(this, handle);
    }

    /**
     * Analyses the next frame of the stream. The array is read in place.
     *
     * @param frame the plane: {@code height} rows, each {@code stride} bytes after the previous
     *     one, of which the first {@code width} samples (read as unsigned) are compared; not
     *     modified
     * @param stride bytes from one row to the next
     * @param timestampMicros presentation time in microseconds
     * @param width samples compared per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}; {@code stride * height} must not exceed {@code
     *     frame.length}
     * @return the cut this frame completes, if any
     * @throws IllegalStateException if the detector is closed
     * @throws NullPointerException if {@code frame} is null
     * @throws IllegalArgumentException if the geometry is invalid or larger than the array
     */
    public Optional<SceneChange> detect(
            byte[] frame, int stride, long timestampMicros, int width, int height) {
        try {
            SceneChange cut = new SceneChange();
            synchronized (handle) {
                long h = handle.live();
                if (frame != null) handle.held.frame(stride, width, height, frame.length);
                int reported = detectArray(h, frame, stride, timestampMicros, width, height, cut);
                return handle.given(timestampMicros, stride, width, height, reported, cut);
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Analyses the next frame of the stream, held in a buffer from its position on. A direct
     * buffer is read in place; a heap buffer through its array, or a copy of the plane when the
     * array is not accessible or the plane does not start at its first element. The buffer's
     * position, limit and contents are not changed.
     *
     * @param frame holds the plane from its position on: {@code height} rows, each {@code stride}
     *     bytes after the previous one, of which the first {@code width} samples are compared
     * @param stride bytes from one row to the next
     * @param timestampMicros presentation time in microseconds
     * @param width samples compared per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}; {@code stride * height} bytes must remain in the buffer
     * @return the cut this frame completes, if any
     * @throws IllegalStateException if the detector is closed
     * @throws NullPointerException if {@code frame} is null
     * @throws IllegalArgumentException if the geometry is invalid or larger than what remains
     */
    public Optional<SceneChange> detect(
            ByteBuffer frame, int stride, long timestampMicros, int width, int height) {
        try {
            synchronized (handle) {
                long h = handle.live();
                Objects.requireNonNull(frame, "frame is null");
                int position = frame.position();
                int size = Planes.size(stride, width, height, frame.remaining());
                handle.held.frame(stride, width, height, size);
                SceneChange cut = new SceneChange();
                int reported;
                if (frame.isDirect()) {
                    reported = NativeScd.scdDetectDirect(
                            h, frame, position, stride, timestampMicros, width, height, cut);
                } else {
                    reported = detectArray(h, Planes.array(frame, size), stride,
                            timestampMicros, width, height, cut);
                }
                return handle.given(timestampMicros, stride, width, height, reported, cut);
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The array path: pinned in place once the detector keeps a copy of this geometry, through a
     * copy of the array for the call that allocates it.
     */
    private int detectArray(long h, byte[] frame, int stride, long timestampMicros, int width,
            int height, SceneChange cut) {
        return handle.keepsCopyOf(stride, width, height)
                ? NativeScd.detectInPlace(h, frame, stride, timestampMicros, width, height, cut)
                : NativeScd.scdDetect(h, frame, stride, timestampMicros, width, height, cut);
    }

    /**
     * Starts over on a new run of frames: the next 15 frames warm the detector up again, the frame
     * clock starts afresh and frame indices count from 0 again.
     *
     * @throws IllegalStateException if the detector is closed
     */
    public void reset() {
        try {
            synchronized (handle) {
                NativeScd.scdReset(handle.live());
                handle.frames = 0;
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Frees the native detector, after a call in progress on another thread has returned. Closing
     * again does nothing; any other call then throws.
     */
    @Override
    public void close() {
        cleanable.clean();
    }

    /**
     * Tells whether the detector is closed.
     *
     * @return true once {@link #close()} has been called
     */
    public boolean isClosed() {
        synchronized (handle) {
            return handle.closed();
        }
    }

    /** Tells whether the native detector has been freed; holds the handle, not this object. */
    BooleanSupplier nativeFreed() {
        Handle h = handle;
        return () -> {
            synchronized (h) {
                return h.value == 0;
            }
        };
    }
}
