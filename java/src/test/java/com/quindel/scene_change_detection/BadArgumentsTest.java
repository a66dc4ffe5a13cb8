package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.LongConsumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Bad arguments throw, name the bad value, and leave the detector exactly as it was: each is
 * thrown at a detector in the middle of a stream, between a cut and its report, and the report
 * must still come at the same call with the same result.
 */
class BadArgumentsTest {
    /** Result classes that lack a field or declare one with another type. */
    static final class NoDuration {
        int FrameNumber;
        float Probability;
    }

    static final class LongFrameNumber {
        long FrameNumber;
        float Probability;
        int Duration;
    }

    static final int BAD_CALL = 33;

    static Arguments nativeCase(String name, Class<? extends Throwable> type, String message,
            LongConsumer call) {
        return Arguments.of(name, type, message, call);
    }

    static Stream<Arguments> rawCalls() {
        byte[] frame = new byte[8];
        SceneChange out = new SceneChange();
        ByteBuffer direct = ByteBuffer.allocateDirect(8);
        Class<IllegalArgumentException> iae = IllegalArgumentException.class;
        Class<NullPointerException> npe = NullPointerException.class;
        Class<IllegalStateException> ise = IllegalStateException.class;
        Class<NoSuchFieldError> nsfe = NoSuchFieldError.class;
        return Stream.of(
                nativeCase("handle 0", ise, "handle is 0",
                        h -> NativeScd.scdDetect(0, frame, 4, 0, 4, 2, out)),
                nativeCase("null frame", npe, "frame is null",
                        h -> NativeScd.scdDetect(h, null, 4, 0, 4, 2, out)),
                nativeCase("null result", npe, "result is null",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, 2, null)),
                nativeCase("negative width", iae, "width -1 is negative",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, -1, 2, out)),
                nativeCase("width above stride", iae, "width 5 exceeds stride 4",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 5, 1, out)),
                nativeCase("negative stride", iae, "width 0 exceeds stride -4",
                        h -> NativeScd.scdDetect(h, frame, -4, 0, 0, -2, out)),
                nativeCase("negative height", iae, "height -1 is negative",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, -1, out)),
                nativeCase("array one byte short", iae, "= 8 bytes exceeds the 7 bytes",
                        h -> NativeScd.scdDetect(h, new byte[7], 4, 0, 4, 2, out)),
                nativeCase("one row too many", iae, "= 12 bytes exceeds the 8 bytes",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, 3, out)),
                // 65536 * 65536 wraps to 0 in 32 bits.
                nativeCase("size past 32 bits", iae, "= 4294967296 bytes",
                        h -> NativeScd.scdDetect(h, frame, 65536, 0, 1, 65536, out)),
                nativeCase("result without the fields", nsfe, "FrameNumber",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, 2, new Object())),
                nativeCase("result without Duration", nsfe, "Duration",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, 2, new NoDuration())),
                nativeCase("FrameNumber of type long", nsfe, "FrameNumber",
                        h -> NativeScd.scdDetect(h, frame, 4, 0, 4, 2, new LongFrameNumber())),
                nativeCase("direct: handle 0", ise, "handle is 0",
                        h -> NativeScd.scdDetectDirect(0, direct, 0, 4, 0, 4, 2, out)),
                nativeCase("direct: null buffer", npe, "frame is null",
                        h -> NativeScd.scdDetectDirect(h, null, 0, 4, 0, 4, 2, out)),
                nativeCase("direct: null result", npe, "result is null",
                        h -> NativeScd.scdDetectDirect(h, direct, 0, 4, 0, 4, 2, null)),
                nativeCase("direct: heap buffer", iae, "not a direct buffer",
                        h -> NativeScd.scdDetectDirect(h, ByteBuffer.allocate(8), 0, 4, 0, 4, 2, out)),
                nativeCase("direct: negative position", iae, "position -1",
                        h -> NativeScd.scdDetectDirect(h, direct, -1, 4, 0, 4, 2, out)),
                nativeCase("direct: position past capacity", iae, "position 9",
                        h -> NativeScd.scdDetectDirect(h, direct, 9, 4, 0, 0, 0, out)),
                nativeCase("direct: plane past capacity", iae, "= 8 bytes exceeds the 7 bytes",
                        h -> NativeScd.scdDetectDirect(h, direct, 1, 4, 0, 4, 2, out)),
                nativeCase("direct: width above stride", iae, "width 5 exceeds stride 4",
                        h -> NativeScd.scdDetectDirect(h, direct, 0, 4, 0, 5, 1, out)),
                nativeCase("direct: result without Duration", nsfe, "Duration",
                        h -> NativeScd.scdDetectDirect(h, direct, 0, 4, 0, 4, 2, new NoDuration())),
                nativeCase("reset of handle 0", ise, "handle is 0", h -> NativeScd.scdReset(0)),
                nativeCase("destroy of handle 0", ise, "handle is 0", h -> NativeScd.scdDestroy(0)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rawCalls")
    void rawCallThrowsAndLeavesTheDetectorAlone(String name, Class<? extends Throwable> type,
            String message, LongConsumer call) {
        long handle = NativeScd.scdCreate();
        try {
            SceneChange out = new SceneChange();
            assertBadCallChangesNothing(
                    (frame, timestamp) -> NativeScd.scdDetect(handle, frame, 4, timestamp, 4, 2, out) == 1
                            ? new SceneChange(out.FrameNumber, out.Probability, out.Duration)
                            : null,
                    () -> call.accept(handle), type, message);
        } finally {
            NativeScd.scdDestroy(handle);
        }
    }

    interface DetectorCall {
        void call(SceneChangeDetector detector);
    }

    static Stream<Arguments> detectorCalls() {
        Class<IllegalArgumentException> iae = IllegalArgumentException.class;
        Class<NullPointerException> npe = NullPointerException.class;
        ByteBuffer shortHeap = ByteBuffer.allocate(16).limit(7);
        ByteBuffer shortDirect = ByteBuffer.allocateDirect(16).position(9);
        return Stream.of(
                Arguments.of("null array", npe, "frame is null",
                        (DetectorCall) d -> d.detect((byte[]) null, 4, 0, 4, 2)),
                Arguments.of("array one byte short", iae, "= 8 bytes exceeds the 7 bytes",
                        (DetectorCall) d -> d.detect(new byte[7], 4, 0, 4, 2)),
                Arguments.of("null buffer", npe, "frame is null",
                        (DetectorCall) d -> d.detect((ByteBuffer) null, 4, 0, 4, 2)),
                Arguments.of("heap buffer past its limit", iae, "= 8 bytes exceeds the 7 bytes",
                        (DetectorCall) d -> d.detect(shortHeap, 4, 0, 4, 2)),
                Arguments.of("direct buffer short after its position", iae,
                        "= 8 bytes exceeds the 7 bytes",
                        (DetectorCall) d -> d.detect(shortDirect, 4, 0, 4, 2)),
                Arguments.of("buffer: negative height", iae, "height -2 is negative",
                        (DetectorCall) d -> d.detect(ByteBuffer.allocateDirect(8), 4, 0, 4, -2)),
                Arguments.of("buffer: width above stride", iae, "width 5 exceeds stride 4",
                        (DetectorCall) d -> d.detect(ByteBuffer.allocate(8), 4, 0, 5, 1)),
                Arguments.of("buffer: size past 32 bits", iae, "= 4294967296 bytes",
                        (DetectorCall) d -> d.detect(ByteBuffer.allocate(8), 65536, 0, 1, 65536)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("detectorCalls")
    void detectorCallThrowsAndLeavesTheDetectorAlone(String name, Class<? extends Throwable> type,
            String message, DetectorCall call) {
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            assertBadCallChangesNothing(
                    (frame, timestamp) -> {
                        SceneChange cut = detector.detect(frame, 4, timestamp, 4, 2).orElse(null);
                        // A call that threw is not counted as a frame given.
                        if (cut != null) assertEquals(30, cut.frameIndex(), name);
                        return cut;
                    },
                    () -> call.call(detector), type, message);
        }
    }

    /** Analyses a 4 x 2 frame; returns the cut or null. */
    interface Detect {
        SceneChange detect(byte[] frame, long timestamp);
    }

    /**
     * Feeds the cut at frame 30 through {@code detect} with {@code badCall} made between the cut
     * and its report; the report must come as without it.
     */
    private static void assertBadCallChangesNothing(Detect detect, Executable badCall,
            Class<? extends Throwable> type, String message) {
        Streams.Stream stream = Streams.CUT_AT_30;
        List<Integer> calls = new ArrayList<>();
        List<SceneChange> cuts = new ArrayList<>();
        for (int k = 0; k < 40; k++) {
            if (k == BAD_CALL) assertMessageHas(assertThrows(type, badCall), message);
            SceneChange cut = detect.detect(stream.frame(k), stream.timestamp(k));
            if (cut != null) {
                calls.add(k);
                cuts.add(new SceneChange(cut.FrameNumber, cut.Probability, cut.Duration));
            }
        }
        assertEquals(List.of(37), calls);
        assertEquals(List.of(new SceneChange(30, stream.reportAt(37).probability(), 0)), cuts);
    }

    private static void assertMessageHas(Throwable thrown, String fragment) {
        String message = String.valueOf(thrown.getMessage());
        assertTrue(message.contains(fragment), "message \"" + message + "\" lacks \"" + fragment + "\"");
    }
}
