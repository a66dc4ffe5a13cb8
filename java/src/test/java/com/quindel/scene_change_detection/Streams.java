package com.quindel.scene_change_detection;

import java.util.Arrays;
import java.util.List;
import java.util.function.IntUnaryOperator;

/** The detector's worked examples: uniform frames whose values change at known frames. */
final class Streams {
    /** A call that must report, with the score its confidence comes from. */
    static final class Report {
        final int call;
        final int frameNumber;
        final double score;
        final double rounded; // the confidence to 7 decimals
        final int duration;

        Report(int call, int frameNumber, double score, double rounded, int duration) {
            this.call = call;
            this.frameNumber = frameNumber;
            this.score = score;
            this.rounded = rounded;
            this.duration = duration;
        }

        /** The confidence for the score, computed as the detector does. */
        float probability() {
            return (float) ((0.1 + StrictMath.log(score)) / 4.6);
        }
    }

    static final class Stream {
        final String name;
        final IntUnaryOperator value; // sample value of the k-th frame
        final int stride;
        final int width;
        final int height;
        final long intervalMicros;
        final List<Report> reports;

        Stream(String name, IntUnaryOperator value, int stride, int width, int height,
                long intervalMicros, Report... reports) {
            this.name = name;
            this.value = value;
            this.stride = stride;
            this.width = width;
            this.height = height;
            this.intervalMicros = intervalMicros;
            this.reports = Arrays.asList(reports);
        }

        Stream(String name, IntUnaryOperator value, Report... reports) {
            this(name, value, 4, 4, 2, 40_000, reports);
        }

        /** The k-th frame: stride * height bytes of value(k). */
        byte[] frame(int k) {
            byte[] frame = new byte[stride * height];
            Arrays.fill(frame, (byte) value.applyAsInt(k));
            return frame;
        }

        long timestamp(int k) {
            return intervalMicros * k;
        }

        Report reportAt(int call) {
            for (Report r : reports) if (r.call == call) return r;
            return null;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    static final int CALLS = 80;

    static final Stream CUT_AT_30 =
            new Stream("cut_at_30", k -> k < 30 ? 100 : 200, new Report(37, 30, 100, 1.0228630, 0));

    static List<Stream> all() {
        return List.of(
                CUT_AT_30,
                new Stream("blend_at_30", k -> k < 30 ? 100 : k == 30 ? 150 : 200,
                        new Report(37, 31, 50, 0.8721789, 1)),
                new Stream("flash_at_30", k -> k == 30 ? 200 : 100,
                        new Report(37, 31, 100, 1.0228630, 1)),
                new Stream("earliest_cut_at_8", k -> k < 8 ? 100 : 200,
                        new Report(15, 8, 100, 1.0228630, 0)),
                new Stream("cut_at_7_too_early", k -> k < 7 ? 100 : 200),
                new Stream("second_cut_masks_first", k -> k < 30 ? 100 : k < 35 ? 120 : 200,
                        new Report(42, 35, 67, 0.9358028, 0)),
                new Stream("blend_at_7_too_early", k -> k < 7 ? 100 : k == 7 ? 150 : 200),
                new Stream("earliest_blend_at_8", k -> k < 8 ? 100 : k == 8 ? 150 : 200,
                        new Report(15, 9, 50, 0.8721789, 1)),
                new Stream("two_frame_flash", k -> k == 30 || k == 31 ? 200 : 100,
                        new Report(37, 30, 35, 0.7946409, 0), new Report(39, 32, 35, 0.7946409, 0)),
                new Stream("thirty_fps", k -> k < 30 ? 100 : 200, 4, 4, 2, 33_333,
                        new Report(37, 24, 100, 1.0228630, 0)),
                new Stream("width_0", k -> k < 30 ? 100 : 200, 4, 0, 2, 40_000),
                new Stream("height_0", k -> k < 30 ? 100 : 200, 4, 4, 0, 40_000),
                new Stream("constant", k -> 77));
    }

    private Streams() {}
}
