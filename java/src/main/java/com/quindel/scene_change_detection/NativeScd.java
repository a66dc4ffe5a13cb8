package com.quindel.scene_change_detection;

import java.nio.ByteBuffer;

/**
 * The native methods of the scd library, one for one with its C functions.
 *
 * <p>A detector is a native object identified by a {@code long} handle from {@link #scdCreate()};
 * it must be freed with {@link #scdDestroy(long)} exactly once, and a destroyed handle must not be
 * used again. Most code should use {@link SceneChangeDetector}, which owns the handle and checks
 * its state. The native side checks every argument that could make it read outside the frame:
 * bad arguments throw (see {@link #scdDetect}) and leave the detector untouched.
 *
 * <p>Loading this class loads the native library (see {@link SceneChangeDetector} for where it is
 * looked for). Calls on one handle must not overlap.
 */
public final class NativeScd {
    static {
        NativeLibrary.load();
    }

    private NativeScd() {}

    /**
     * Creates a detector.
     *
     * @return its handle, or 0 when native memory runs out
     */
    public static native long scdCreate();

    /**
     * Makes the detector start over, as if just created.
     *
     * @param handle a live handle
     * @throws IllegalStateException if {@code handle} is 0
     */
    public static native void scdReset(long handle);

    /**
     * Frees the detector. The handle must not be used afterwards.
     *
     * @param handle a live handle
     * @throws IllegalStateException if {@code handle} is 0
     */
    public static native void scdDestroy(long handle);

    /**
     * Analyses one frame and writes the result into {@code result}.
     *
     * <p>{@code result} may be of any class that declares the instance fields {@code int
     * FrameNumber}, {@code float Probability} and {@code int Duration}, such as {@link
     * SceneChange}. They are written on every call and read zero when nothing was reported.
     *
     * @param handle a live handle
     * @param frame the plane: {@code height} rows of {@code stride} bytes, of which the first
     *     {@code width} samples (unsigned) are compared; only read
     * @param stride bytes from one row to the next
     * @param timestamp presentation time in microseconds
     * @param width samples compared per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}, with {@code stride * height <= frame.length}
     * @param result receives the cut
     * @return 1 when a cut was reported, else 0
     * @throws IllegalStateException if {@code handle} is 0
     * @throws NullPointerException if {@code frame} or {@code result} is null
     * @throws IllegalArgumentException if the geometry is invalid or larger than the array
     * @throws NoSuchFieldError if {@code result} lacks one of the three fields
     */
    public static native int scdDetect(
            long handle, byte[] frame, int stride, long timestamp, int width, int height,
            Object result);

    /**
     * Like {@link #scdDetect}, for a plane in a direct buffer, read in place.
     *
     * @param handle a live handle
     * @param frame a direct buffer; its position and limit are ignored
     * @param position where the plane starts in the buffer, {@code 0 <= position <= capacity},
     *     with {@code position + stride * height <= capacity}
     * @param stride bytes from one row to the next
     * @param timestamp presentation time in microseconds
     * @param width samples compared per row, {@code 0 <= width <= stride}
     * @param height rows, {@code >= 0}
     * @param result receives the cut, as for {@link #scdDetect}
     * @return 1 when a cut was reported, else 0
     * @throws IllegalStateException if {@code handle} is 0
     * @throws NullPointerException if {@code frame} or {@code result} is null
     * @throws IllegalArgumentException if {@code frame} is not direct, {@code position} is outside
     *     it, or the geometry is invalid or larger than the buffer holds after {@code position}
     * @throws NoSuchFieldError if {@code result} lacks one of the three fields
     */
    public static native int scdDetectDirect(
            long handle, ByteBuffer frame, int position, int stride, long timestamp, int width,
            int height, Object result);

    /**
     * Like {@link #scdDetect}, but reads the array in place: once the detector keeps a copy of
     * this geometry, the call runs on the pinned array (the collector waits for it, about one
     * memcpy of the frame); the call that must allocate that copy goes through a copy of the
     * array as {@link #scdDetect} does. Same arguments, checks and result.
     */
    static native int detectInPlace(
            long handle, byte[] frame, int stride, long timestamp, int width, int height,
            Object result);
}
