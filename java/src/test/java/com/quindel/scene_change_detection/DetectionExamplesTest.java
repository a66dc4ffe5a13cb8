package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Every worked example, through each way a Java caller can hand over a frame. */
class DetectionExamplesTest {
    /** One detector behind one entry point; returns the cut, or null when nothing is reported. */
    interface Session extends AutoCloseable {
        SceneChange detect(byte[] frame, int stride, long timestamp, int width, int height);

        @Override
        void close();
    }

    /** The raw methods with a result object that starts each call holding junk. */
    abstract static class RawSession implements Session {
        final long handle = NativeScd.scdCreate();
        final SceneChange out = new SceneChange();

        abstract int call(byte[] frame, int stride, long timestamp, int width, int height);

        @Override
        public SceneChange detect(byte[] frame, int stride, long timestamp, int width, int height) {
            out.FrameNumber = -123;
            out.Probability = Float.NaN;
            out.Duration = 99;
            int reported = call(frame, stride, timestamp, width, height);
            if (reported == 0) {
                // The fields are written on every call: zero when nothing was reported.
                assertEquals(new SceneChange(0, 0f, 0), out);
                return null;
            }
            assertEquals(1, reported);
            return new SceneChange(out.FrameNumber, out.Probability, out.Duration);
        }

        @Override
        public void close() {
            NativeScd.scdDestroy(handle);
        }
    }

    /** Places the frame in a buffer between guard bytes and checks that the call left all alone. */
    abstract static class BufferSession implements Session {
        static final int GUARD = 5;
        final SceneChangeDetector detector = new SceneChangeDetector();
        final boolean direct;

        BufferSession(boolean direct) {
            this.direct = direct;
        }

        abstract Optional<SceneChange> call(
                ByteBuffer buffer, int stride, long timestamp, int width, int height);

        @Override
        public SceneChange detect(byte[] frame, int stride, long timestamp, int width, int height) {
            int size = GUARD + frame.length + GUARD;
            ByteBuffer buffer = direct ? ByteBuffer.allocateDirect(size) : ByteBuffer.allocate(size);
            for (int i = 0; i < size; i++) buffer.put(i, (byte) (i * 37));
            buffer.position(GUARD).put(frame).position(GUARD).limit(GUARD + frame.length);
            byte[] before = contents(buffer);
            SceneChange cut = call(buffer, stride, timestamp, width, height).orElse(null);
            assertEquals(GUARD, buffer.position());
            assertEquals(GUARD + frame.length, buffer.limit());
            assertArrayEquals(before, contents(buffer));
            return cut;
        }

        private static byte[] contents(ByteBuffer buffer) {
            byte[] bytes = new byte[buffer.capacity()];
            buffer.duplicate().clear().get(bytes);
            return bytes;
        }

        @Override
        public void close() {
            detector.close();
        }
    }

    static Stream<Arguments> examplesAndEntryPoints() {
        List<Arguments> cases = new ArrayList<>();
        for (Streams.Stream stream : Streams.all()) {
            for (Arguments way : entryPoints()) cases.add(Arguments.of(stream, way.get()[0], way.get()[1]));
        }
        return cases.stream();
    }

    static List<Arguments> entryPoints() {
        Supplier<Session> rawArray = () -> new RawSession() {
            @Override
            int call(byte[] frame, int stride, long timestamp, int width, int height) {
                return NativeScd.scdDetect(handle, frame, stride, timestamp, width, height, out);
            }
        };
        Supplier<Session> rawDirect = () -> new RawSession() {
            @Override
            int call(byte[] frame, int stride, long timestamp, int width, int height) {
                // The plane sits 3 bytes into a buffer that ends right after it.
                ByteBuffer buffer = ByteBuffer.allocateDirect(3 + frame.length);
                buffer.position(3);
                buffer.put(frame);
                int reported = NativeScd.scdDetectDirect(
                        handle, buffer, 3, stride, timestamp, width, height, out);
                byte[] after = new byte[frame.length];
                buffer.position(3);
                buffer.get(after);
                assertArrayEquals(frame, after);
                return reported;
            }
        };
        Supplier<Session> detectorArray = () -> new Session() {
            final SceneChangeDetector detector = new SceneChangeDetector();

            @Override
            public SceneChange detect(byte[] frame, int stride, long timestamp, int width, int height) {
                return detector.detect(frame, stride, timestamp, width, height).orElse(null);
            }

            @Override
            public void close() {
                detector.close();
            }
        };
        Supplier<Session> detectorWholeArray = () -> new Session() {
            final SceneChangeDetector detector = new SceneChangeDetector();

            @Override
            public SceneChange detect(byte[] frame, int stride, long timestamp, int width, int height) {
                // A heap buffer whose plane starts at its array's first element.
                return detector.detect(ByteBuffer.wrap(frame), stride, timestamp, width, height)
                        .orElse(null);
            }

            @Override
            public void close() {
                detector.close();
            }
        };
        Supplier<Session> detectorDirect = () -> new BufferSession(true) {
            @Override
            Optional<SceneChange> call(ByteBuffer b, int stride, long timestamp, int width, int height) {
                return detector.detect(b, stride, timestamp, width, height);
            }
        };
        Supplier<Session> detectorHeapAtOffset = () -> new BufferSession(false) {
            @Override
            Optional<SceneChange> call(ByteBuffer b, int stride, long timestamp, int width, int height) {
                return detector.detect(b, stride, timestamp, width, height);
            }
        };
        Supplier<Session> detectorReadOnly = () -> new BufferSession(true) {
            @Override
            Optional<SceneChange> call(ByteBuffer b, int stride, long timestamp, int width, int height) {
                return detector.detect(b.asReadOnlyBuffer(), stride, timestamp, width, height);
            }
        };
        Supplier<Session> detectorReadOnlyHeap = () -> new BufferSession(false) {
            @Override
            Optional<SceneChange> call(ByteBuffer b, int stride, long timestamp, int width, int height) {
                return detector.detect(b.asReadOnlyBuffer(), stride, timestamp, width, height);
            }
        };
        return List.of(
                Arguments.of("NativeScd.scdDetect", rawArray),
                Arguments.of("NativeScd.scdDetectDirect", rawDirect),
                Arguments.of("SceneChangeDetector byte[]", detectorArray),
                Arguments.of("SceneChangeDetector heap buffer", detectorWholeArray),
                Arguments.of("SceneChangeDetector heap buffer at an offset", detectorHeapAtOffset),
                Arguments.of("SceneChangeDetector read-only heap buffer", detectorReadOnlyHeap),
                Arguments.of("SceneChangeDetector direct buffer", detectorDirect),
                Arguments.of("SceneChangeDetector read-only direct buffer", detectorReadOnly));
    }

    @ParameterizedTest(name = "{0} through {1}")
    @MethodSource("examplesAndEntryPoints")
    void reportsExactlyAtTheNamedCalls(Streams.Stream stream, String way, Supplier<Session> open) {
        try (Session session = open.get()) {
            for (int k = 0; k < stream.calls; k++) {
                byte[] frame = stream.frame(k);
                byte[] before = frame.clone();
                SceneChange cut = session.detect(
                        frame, stream.stride, stream.timestamp(k), stream.width, stream.height);
                assertArrayEquals(before, frame, "frame changed by call " + k);
                Streams.Report want = stream.reportAt(k);
                if (want == null) {
                    assertNull(cut, "call " + k);
                    continue;
                }
                assertNotNull(cut, "call " + k);
                assertEquals(want.frameNumber, cut.FrameNumber, "call " + k);
                assertEquals(want.duration, cut.Duration, "call " + k);
                assertEquals(want.probability(), cut.Probability, 0f, "call " + k);
                assertEquals(Math.round(want.rounded * 1e7), Math.round(cut.Probability * 1e7d));
            }
        }
    }
}
