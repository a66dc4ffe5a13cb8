package com.quindel.scene_change_detection;

import java.nio.ByteBuffer;

/**
 * The native side of {@link SceneAnalyzer}. Handles come from {@link #create} and are freed once
 * with {@link #destroy}; calls on one handle must not overlap. Events come back packed in a
 * {@code long[]}, {@link #EVENT_LONGS} per event in the order of the {@code F_} positions, or null
 * when there are none. Arguments are checked as {@link NativeScd} checks them.
 */
final class NativeAnalyzer {
    static final int F_KIND = 0, F_FRAME = 1, F_TIME = 2, F_FIRST = 3, F_LAST = 4,
            F_CONFIDENCE_BITS = 5, F_HAS_REPORT = 6, F_DURATION = 7, F_GRID_FRAME = 8;
    static final int EVENT_LONGS = 9;

    static {
        NativeLibrary.loadAnalysis();
    }

    private NativeAnalyzer() {}

    /**
     * Returns 0 when native memory runs out.
     *
     * @throws IllegalArgumentException with {@link #checkOptions}'s message for bad options
     */
    static native long create(
            float minConfidence, long minSceneFrames, long minSceneMicros, boolean flashCheck);

    /**
     * The analysis's own check of these options: null when they hold, else the message that names
     * the first bad one, its bounds and the value given.
     */
    static native String checkOptions(
            float minConfidence, long minSceneFrames, long minSceneMicros, boolean flashCheck);

    /** The analysis's defaults, one by one. */
    static native float defaultMinimumConfidence();

    static native long defaultMinimumSceneFrames();

    static native long defaultMinimumSceneMicros();

    static native boolean defaultFlashCheck();

    static native void destroy(long handle);

    static native void reset(long handle);

    static native long[] pushArray(
            long handle, byte[] frame, int stride, long ptsMicros, int width, int height);

    static native long[] pushDirect(long handle, ByteBuffer frame, int position, int stride,
            long ptsMicros, int width, int height);

    static native long[] finish(long handle);
}
