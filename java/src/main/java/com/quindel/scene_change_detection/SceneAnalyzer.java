package com.quindel.scene_change_detection;

import java.lang.ref.Cleaner;
import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import java.util.function.BooleanSupplier;

/**
 * Turns one stream of frames into scene boundaries: one {@link SceneChange} per transition (cut,
 * fade or dissolve), and flashes told apart from cuts. It runs a scene-change detector and adds
 * cheap statistics of the recent frames, so that a shot that only changes its lighting or its
 * noise is not split, and gradual transitions are found as well as cuts.
 *
 * <p>Give it one 8-bit plane per frame (usually the luma plane), in presentation order, with the
 * frame's presentation time in microseconds. Changes come out in frame order, some frames after
 * the frame they name (a gradual transition once it is over); {@link #finish()} at the end of the
 * stream returns what can still be decided. Frame indices count the frames given since creation,
 * the last {@link #reset()} or the last {@link #finish()}.
 *
 * <pre>{@code
 * try (SceneAnalyzer analyzer = new SceneAnalyzer()) {
 *     List<SceneChange> changes = new ArrayList<>();
 *     for (Frame f : frames)
 *         changes.addAll(analyzer.analyze(f.luma, f.stride, f.ptsMicros, f.width, f.height));
 *     changes.addAll(analyzer.finish());
 *     changes.removeIf(c -> !c.isBoundary());   // keep the scene boundaries
 * }
 * }</pre>
 *
 * <p>An analyser holds native memory until {@link #close()}; one that is never closed is freed
 * after it becomes unreachable. Calls from several threads are safe but serialised; {@link
 * #close()} may come from any thread, also to cancel: it waits for a call in progress, and every
 * later call throws {@link IllegalStateException}. The native library is loaded as for {@link
 * SceneChangeDetector}.
 */
public final class SceneAnalyzer implements AutoCloseable {
    private static final Cleaner CLEANER = Cleaner.create();

    /** What the analysis keeps and drops. Made with {@link #builder()}; immutable. */
    public static final class Options {
        private static Options defaults;

        private final float minimumConfidence;
        private final long minimumSceneFrames;
        private final long minimumSceneMicros;
        private final boolean flashCheck;

        private Options(Builder b) {
            minimumConfidence = b.minimumConfidence;
            minimumSceneFrames = b.minimumSceneFrames;
            minimumSceneMicros = b.minimumSceneMicros;
            flashCheck = b.flashCheck;
        }

        /**
         * The analysis's own defaults, as the native library defines them.
         *
         * @return the defaults
         * @throws UnsatisfiedLinkError if the native library cannot be loaded
         */
        public static synchronized Options defaults() {
            if (defaults == null) {
                Builder b = new Builder();
                b.minimumConfidence = NativeAnalyzer.defaultMinimumConfidence();
                b.minimumSceneFrames = NativeAnalyzer.defaultMinimumSceneFrames();
                b.minimumSceneMicros = NativeAnalyzer.defaultMinimumSceneMicros();
                b.flashCheck = NativeAnalyzer.defaultFlashCheck();
                defaults = new Options(b);
            }
            return defaults;
        }

        /**
         * A builder that starts from the defaults.
         *
         * @return a new builder
         */
        public static Builder builder() {
            return defaults().toBuilder();
        }

        /**
         * A builder that starts from these options.
         *
         * @return a new builder
         */
        public Builder toBuilder() {
            Builder b = new Builder();
            b.minimumConfidence = minimumConfidence;
            b.minimumSceneFrames = minimumSceneFrames;
            b.minimumSceneMicros = minimumSceneMicros;
            b.flashCheck = flashCheck;
            return b;
        }

        /**
         * Detector reports below this confidence are not boundaries.
         *
         * @return the minimum confidence
         */
        public float minimumConfidence() {
            return minimumConfidence;
        }

        /**
         * A boundary fewer frames than this after the previous one (or the first frame) is
         * dropped; 0 for no minimum.
         *
         * @return the minimum scene length in frames
         */
        public long minimumSceneFrames() {
            return minimumSceneFrames;
        }

        /**
         * Like {@link #minimumSceneFrames()}, in microseconds of presentation time.
         *
         * @return the minimum scene length in microseconds
         */
        public long minimumSceneMicros() {
            return minimumSceneMicros;
        }

        /**
         * Whether single bright or dark frames are told from cuts through one frame (and
         * reported as {@link SceneChange.Kind#FLASH}).
         *
         * @return true when the flash check is on
         */
        public boolean flashCheck() {
            return flashCheck;
        }

        @Override
        public boolean equals(Object o) {
            if (!(o instanceof Options)) return false;
            Options other = (Options) o;
            return Float.compare(minimumConfidence, other.minimumConfidence) == 0
                    && minimumSceneFrames == other.minimumSceneFrames
                    && minimumSceneMicros == other.minimumSceneMicros
                    && flashCheck == other.flashCheck;
        }

        @Override
        public int hashCode() {
            return Objects.hash(minimumConfidence, minimumSceneFrames, minimumSceneMicros, flashCheck);
        }

        @Override
        public String toString() {
            return "Options{minimumConfidence=" + minimumConfidence + ", minimumSceneFrames="
                    + minimumSceneFrames + ", minimumSceneMicros=" + minimumSceneMicros
                    + ", flashCheck=" + flashCheck + "}";
        }

        /** Sets options one by one; {@link #build()} makes them. */
        public static final class Builder {
            private float minimumConfidence;
            private long minimumSceneFrames;
            private long minimumSceneMicros;
            private boolean flashCheck;

            private Builder() {}

            /**
             * Sets {@link Options#minimumConfidence()}.
             *
             * @param confidence any finite number; {@code (0.1 + ln score) / 4.6} as the detector
             *     reports
             * @return this builder
             * @throws IllegalArgumentException if {@code confidence} is NaN or infinite
             */
            public Builder minimumConfidence(float confidence) {
                check(confidence, minimumSceneFrames, minimumSceneMicros);
                minimumConfidence = confidence;
                return this;
            }

            /**
             * Sets {@link Options#minimumSceneFrames()}.
             *
             * @param frames {@code >= 0}
             * @return this builder
             * @throws IllegalArgumentException if {@code frames} is negative
             */
            public Builder minimumSceneFrames(long frames) {
                check(minimumConfidence, frames, minimumSceneMicros);
                minimumSceneFrames = frames;
                return this;
            }

            /**
             * Sets {@link Options#minimumSceneMicros()}.
             *
             * @param micros {@code >= 0}
             * @return this builder
             * @throws IllegalArgumentException if {@code micros} is negative
             */
            public Builder minimumSceneMicros(long micros) {
                check(minimumConfidence, minimumSceneFrames, micros);
                minimumSceneMicros = micros;
                return this;
            }

            /** The native analysis's own check, with its message. */
            private void check(float confidence, long frames, long micros) {
                String problem = NativeAnalyzer.checkOptions(confidence, frames, micros, flashCheck);
                if (problem != null) throw new IllegalArgumentException(problem);
            }

            /**
             * Sets {@link Options#flashCheck()}.
             *
             * @param on true to tell flashes from cuts
             * @return this builder
             */
            public Builder flashCheck(boolean on) {
                flashCheck = on;
                return this;
            }

            /**
             * Makes the options.
             *
             * @return the options set so far
             */
            public Options build() {
                return new Options(this);
            }
        }
    }

    /** The native analyser, guarded by its monitor as in {@link SceneChangeDetector}. */
    private static final class Handle implements Runnable {
        private long value;
        /** The native memory it holds, counted until it is freed. */
        final NativeMemory.Held held;

        Handle(long value, NativeMemory.Held held) {
            this.value = value;
            this.held = held;
        }

        long live() {
            if (value == 0) throw new IllegalStateException("the scene analyzer is closed");
            return value;
        }

        @Override
        public synchronized void run() {
            long h = value;
            value = 0;
            if (h != 0) {
                NativeAnalyzer.destroy(h);
                held.free();
            }
        }
    }

    private final Handle handle;
    private final Cleaner.Cleanable cleanable;
    private final Options options;

    /**
     * Creates an analyser with the {@linkplain Options#defaults() default options}.
     *
     * @throws OutOfMemoryError if there is no native memory for it
     * @throws UnsatisfiedLinkError if the native library cannot be loaded
     */
    public SceneAnalyzer() {
        this(Options.defaults());
    }

    /**
     * Creates an analyser.
     *
     * @param options what to keep and drop
     * @throws NullPointerException if {@code options} is null
     * @throws OutOfMemoryError if there is no native memory for it
     * @throws UnsatisfiedLinkError if the native library cannot be loaded
     */
    public SceneAnalyzer(Options options) {
        this.options = Objects.requireNonNull(options, "options is null");
        NativeMemory.Held held = new NativeMemory.Held();
        long h = NativeAnalyzer.create(options.minimumConfidence, options.minimumSceneFrames,
                options.minimumSceneMicros, options.flashCheck);
        if (h == 0) {
            held.free();
            throw new OutOfMemoryError("no native memory for a scene analyzer");
        }
        handle = new Handle(h, held);
        cleanable = CLEANER.register(this, handle);
    }

    /**
     * The options this analyser was made with.
     *
     * @return its options
     */
    public Options options() {
        return options;
    }

    /**
     * Analyses the next frame. The array is read while it is pinned, and only for a copy of the
     * plane: the analysis itself runs on that copy.
     *
     * @param plane {@code height} rows, each {@code stride} bytes after the previous one, of which
     *     the first {@code width} samples (unsigned) count; not modified
     * @param stride bytes from one row to the next
     * @param ptsMicros presentation time in microseconds
     * @param width samples per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}; {@code stride * height} must not exceed {@code
     *     plane.length}
     * @return the changes this frame decides, in frame order; often none
     * @throws IllegalStateException if the analyser is closed
     * @throws NullPointerException if {@code plane} is null
     * @throws IllegalArgumentException if the geometry is invalid or larger than the array
     * @throws OutOfMemoryError if native memory runs out
     */
    public List<SceneChange> analyze(byte[] plane, int stride, long ptsMicros, int width, int height) {
        try {
            synchronized (handle) {
                long h = handle.live();
                if (plane != null) handle.held.frame(stride, width, height, plane.length);
                return changes(NativeAnalyzer.pushArray(h, plane, stride, ptsMicros, width, height));
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Analyses the next frame, held in a buffer from its position on. A direct buffer is read in
     * place; a heap buffer through its array (or a copy of the plane, as for {@link
     * SceneChangeDetector}). The buffer's position, limit and contents are not changed.
     *
     * @param plane holds the plane from its position on
     * @param stride bytes from one row to the next
     * @param ptsMicros presentation time in microseconds
     * @param width samples per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}; {@code stride * height} bytes must remain in the buffer
     * @return the changes this frame decides, in frame order; often none
     * @throws IllegalStateException if the analyser is closed
     * @throws NullPointerException if {@code plane} is null
     * @throws IllegalArgumentException if the geometry is invalid or larger than what remains
     * @throws OutOfMemoryError if native memory runs out
     */
    public List<SceneChange> analyze(
            ByteBuffer plane, int stride, long ptsMicros, int width, int height) {
        try {
            synchronized (handle) {
                long h = handle.live();
                Objects.requireNonNull(plane, "frame is null");
                int size = Planes.size(stride, width, height, plane.remaining());
                handle.held.frame(stride, width, height, size);
                long[] packed = plane.isDirect()
                        ? NativeAnalyzer.pushDirect(
                                h, plane, plane.position(), stride, ptsMicros, width, height)
                        : NativeAnalyzer.pushArray(
                                h, Planes.array(plane, size), stride, ptsMicros, width, height);
                return changes(packed);
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Ends the stream: returns what its end still allows to decide. The next frame starts a new
     * stream, with frame indices from 0, as after {@link #reset()}.
     *
     * @return the remaining changes, in frame order
     * @throws IllegalStateException if the analyser is closed
     * @throws OutOfMemoryError if native memory runs out
     */
    public List<SceneChange> finish() {
        try {
            synchronized (handle) {
                return changes(NativeAnalyzer.finish(handle.live()));
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Starts over on a new stream without deciding the end of this one: frame indices count from
     * 0 again.
     *
     * @throws IllegalStateException if the analyser is closed
     */
    public void reset() {
        try {
            synchronized (handle) {
                NativeAnalyzer.reset(handle.live());
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Frees the native analyser, after a call in progress on another thread has returned. Closing
     * again does nothing; any other call then throws.
     */
    @Override
    public void close() {
        cleanable.clean();
    }

    /**
     * Tells whether the analyser is closed.
     *
     * @return true once {@link #close()} has been called
     */
    public boolean isClosed() {
        synchronized (handle) {
            return handle.value == 0;
        }
    }

    /** Tells whether the native analyser has been freed; holds the handle, not this object. */
    BooleanSupplier nativeFreed() {
        Handle h = handle;
        return () -> {
            synchronized (h) {
                return h.value == 0;
            }
        };
    }

    private static final SceneChange.Kind[] KINDS = SceneChange.Kind.values();

    /** Unpacks the native side's events. */
    private static List<SceneChange> changes(long[] packed) {
        if (packed == null) return Collections.emptyList();
        List<SceneChange> changes = new ArrayList<>(packed.length / NativeAnalyzer.EVENT_LONGS);
        for (int at = 0; at < packed.length; at += NativeAnalyzer.EVENT_LONGS) {
            float confidence = Float.intBitsToFloat((int) packed[at + NativeAnalyzer.F_CONFIDENCE_BITS]);
            boolean report = packed[at + NativeAnalyzer.F_HAS_REPORT] != 0;
            changes.add(new SceneChange(KINDS[(int) packed[at + NativeAnalyzer.F_KIND]],
                    packed[at + NativeAnalyzer.F_FRAME], packed[at + NativeAnalyzer.F_TIME],
                    packed[at + NativeAnalyzer.F_FIRST], packed[at + NativeAnalyzer.F_LAST],
                    confidence,
                    report ? (int) packed[at + NativeAnalyzer.F_GRID_FRAME] : 0,
                    report ? confidence : 0f,
                    report ? (int) packed[at + NativeAnalyzer.F_DURATION] : 0));
        }
        return Collections.unmodifiableList(changes);
    }
}
