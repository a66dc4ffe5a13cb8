package com.quindel.scene_change_detection;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Finds cuts between shots in one stream of frames.
 *
 * <p>Give it one 8-bit plane per frame (usually the luma plane), in presentation order, with the
 * frame's presentation time in microseconds. Seven frames after a cut between two adjacent frames
 * (six after a cut through one intermediate frame) {@link #detect} returns it; nothing is reported
 * during the first 15 frames after creation or {@link #reset()}. Frame numbers count on a 25
 * frames per second grid derived from the timestamps.
 *
 * <pre>{@code
 * try (SceneChangeDetector detector = new SceneChangeDetector()) {
 *     for (Frame f : frames)
 *         detector.detect(f.luma, f.stride, f.ptsMicros, f.width, f.height)
 *                 .ifPresent(cut -> System.out.println("new shot at frame " + cut.FrameNumber));
 * }
 * }</pre>
 *
 * <p>A detector holds native memory until {@link #close()}; one that is never closed is freed
 * after it becomes unreachable, but closing it (try-with-resources) frees it at once. A detector
 * must be used by one thread at a time; separate detectors are independent.
 *
 * <p>The native library is loaded on first use: from the file named by the system property
 * {@code scd.library.path} if it is set; otherwise the copy bundled in this jar; otherwise {@code
 * System.loadLibrary("scd")}. If none loads, an {@link UnsatisfiedLinkError} says what was tried.
 */
public final class SceneChangeDetector implements AutoCloseable {
    private static final Cleaner CLEANER = Cleaner.create();
    private static final AtomicLong LIVE = new AtomicLong();

    /** The native detector; the cleaner's action, so it must not refer to the detector. */
    private static final class Handle implements Runnable {
        long value;

        Handle(long value) {
            this.value = value;
        }

        @Override
        public void run() {
            long h = value;
            value = 0;
            if (h != 0) {
                NativeScd.scdDestroy(h);
                LIVE.decrementAndGet();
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
        long h = NativeScd.scdCreate();
        if (h == 0) throw new OutOfMemoryError("no native memory for a scene-change detector");
        LIVE.incrementAndGet();
        handle = new Handle(h);
        cleanable = CLEANER.register(this, handle);
    }

    /**
     * Analyses the next frame of the stream.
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
            int reported =
                    NativeScd.scdDetect(live(), frame, stride, timestampMicros, width, height, cut);
            return reported == 1 ? Optional.of(cut) : Optional.empty();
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
            long h = live();
            Objects.requireNonNull(frame, "frame is null");
            int size = planeSize(stride, width, height, frame.remaining());
            SceneChange cut = new SceneChange();
            int reported;
            if (frame.isDirect()) {
                reported = NativeScd.scdDetectDirect(
                        h, frame, frame.position(), stride, timestampMicros, width, height, cut);
            } else {
                byte[] array;
                if (frame.hasArray() && frame.arrayOffset() + frame.position() == 0) {
                    array = frame.array();
                } else {
                    array = new byte[size];
                    frame.duplicate().get(array);
                }
                reported = NativeScd.scdDetect(h, array, stride, timestampMicros, width, height, cut);
            }
            return reported == 1 ? Optional.of(cut) : Optional.empty();
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Starts over on a new run of frames: the next 15 frames warm the detector up again and the
     * frame clock starts afresh.
     *
     * @throws IllegalStateException if the detector is closed
     */
    public void reset() {
        try {
            NativeScd.scdReset(live());
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** Frees the native detector. Closing again does nothing; any other call then throws. */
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
        return handle.value == 0;
    }

    /** Native detectors created through this class and not yet freed. */
    static long liveDetectors() {
        return LIVE.get();
    }

    private long live() {
        long h = handle.value;
        if (h == 0) throw new IllegalStateException("the scene-change detector is closed");
        return h;
    }

    /** Checks the geometry the way the native side does, against the bytes available. */
    private static int planeSize(int stride, int width, int height, int available) {
        if (width < 0) throw new IllegalArgumentException("width " + width + " is negative");
        if (width > stride) {
            throw new IllegalArgumentException("width " + width + " exceeds stride " + stride);
        }
        if (height < 0) throw new IllegalArgumentException("height " + height + " is negative");
        long size = (long) stride * height;
        if (size > available) {
            throw new IllegalArgumentException("stride " + stride + " x height " + height + " = "
                    + size + " bytes exceeds the " + available + " bytes remaining");
        }
        return (int) size;
    }
}
