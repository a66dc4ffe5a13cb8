package com.quindel.scene_change_detection;

import java.nio.ByteBuffer;

/** Checks on frame planes shared by the Java classes, made the way the native side makes them. */
final class Planes {
    private Planes() {}

    /** Checks the geometry against the bytes available and returns {@code stride * height}. */
    static int size(int stride, int width, int height, int available) {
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

    /**
     * An array holding the plane of a heap buffer from its first element: the buffer's own when
     * it is accessible and the plane starts there, else a copy of the {@code size} bytes.
     */
    static byte[] array(ByteBuffer heap, int size) {
        if (heap.hasArray() && heap.arrayOffset() + heap.position() == 0) return heap.array();
        byte[] copy = new byte[size];
        heap.duplicate().get(copy);
        return copy;
    }
}
