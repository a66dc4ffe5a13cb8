package com.quindel.scene_change_detection;

import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;

/**
 * The native memory that detectors and analysers hold, counted as the VM counts direct buffers.
 * Before an object takes more it reserves it here; a reservation that would pass the limit first
 * has the collector find unreachable objects, whose cleaners give theirs back, and throws {@link
 * OutOfMemoryError} only if that does not make room. So a program that forgets {@code close()}
 * runs with a bounded footprint instead of waiting for a collection the heap alone never needs.
 *
 * <p>The limit is the system property {@code scd.maxNativeMemory} (bytes, or with the suffix
 * {@code k}, {@code m} or {@code g}), by default the heap's maximum size, as for direct buffers.
 */
final class NativeMemory {
    /** The system property that sets the limit. */
    static final String LIMIT_PROPERTY = "scd.maxNativeMemory";

    static final long LIMIT = limit(System.getProperty(LIMIT_PROPERTY));

    private static final AtomicLong RESERVED = new AtomicLong();
    /** After the collection, this many waits for the cleaners, 1 ms doubling: about half a second. */
    private static final int MAX_SLEEPS = 9;

    private NativeMemory() {}

    /**
     * Bytes a detector holds, at most, once it keeps a copy of a frame of this geometry (0 x 0:
     * before its first frame): its state and that copy.
     */
    static long detectorBytes(int stride, int height) {
        long copy = stride > 0 && height > 0 ? (long) stride * height : 0;
        return NativeConstants.DETECTOR_STATE_BYTES + copy;
    }

    static long reserved() {
        return RESERVED.get();
    }

    static long limit(String value) {
        if (value == null) return Runtime.getRuntime().maxMemory();
        String v = value.trim().toLowerCase(Locale.ROOT);
        long scale = 1;
        if (v.endsWith("k")) scale = 1L << 10;
        else if (v.endsWith("m")) scale = 1L << 20;
        else if (v.endsWith("g")) scale = 1L << 30;
        if (scale != 1) v = v.substring(0, v.length() - 1);
        try {
            long n = Long.parseLong(v);
            if (n >= 0 && n <= Long.MAX_VALUE / scale) return n * scale;
        } catch (NumberFormatException e) {
            // said below
        }
        throw new IllegalArgumentException(
                LIMIT_PROPERTY + ": '" + value + "' is not a number of bytes (k, m or g allowed)");
    }

    /** Counts {@code bytes} more, collecting unreachable objects first when they would pass the limit. */
    static void reserve(long bytes) {
        if (bytes <= 0 || tryReserve(bytes)) return;
        System.gc();
        boolean interrupted = false;
        try {
            long sleep = 1;
            for (int sleeps = 0; ; ++sleeps) {
                if (tryReserve(bytes)) return;
                if (sleeps == MAX_SLEEPS) break;
                try {
                    Thread.sleep(sleep);
                } catch (InterruptedException e) {
                    interrupted = true;
                }
                sleep <<= 1;
            }
        } finally {
            if (interrupted) Thread.currentThread().interrupt();
        }
        throw new OutOfMemoryError("scene-change detection: " + bytes + " bytes of native memory asked for, "
                + RESERVED.get() + " of the " + LIMIT + " allowed held by detectors and analysers still"
                + " reachable (close them, or raise -D" + LIMIT_PROPERTY + ")");
    }

    static void release(long bytes) {
        if (bytes > 0) RESERVED.addAndGet(-bytes);
    }

    private static boolean tryReserve(long bytes) {
        for (long now = RESERVED.get(); ; now = RESERVED.get()) {
            if (bytes > LIMIT - now) return false;
            if (RESERVED.compareAndSet(now, now + bytes)) return true;
        }
    }

    /**
     * What one detector or analyser holds, counted in the total: its state, and the copy of a
     * frame its detector keeps, sized by the geometry of the frames it is given. Guarded by its
     * owner's lock.
     */
    static final class Held {
        private long bytes;
        private int stride = -1, width = -1, height = -1;

        /** Counts the object's state (before any frame). */
        Held() {
            set(detectorBytes(0, 0));
        }

        /**
         * Counts what the object will hold once given a frame of this geometry from {@code
         * available} bytes, before it takes it. A geometry the native call will refuse is not
         * counted.
         */
        void frame(int stride, int width, int height, long available) {
            if (stride == this.stride && width == this.width && height == this.height) return;
            if (width < 0 || width > stride || height < 0 || (long) stride * height > available) return;
            set(detectorBytes(stride, height));
            this.stride = stride;
            this.width = width;
            this.height = height;
        }

        private void set(long now) {
            if (now > bytes) reserve(now - bytes);
            else release(bytes - now);
            bytes = now;
        }

        /** Gives everything back, once the native object is freed. */
        void free() {
            release(bytes);
            bytes = 0;
        }
    }
}
