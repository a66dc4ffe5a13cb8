package com.quindel.scene_change_detection;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.IntUnaryOperator;

/**
 * The detector's worked examples: uniform frames whose values change at known frames. They are
 * read from the table that the C++ tests read too, named by the system property {@value #TABLE}.
 */
final class Streams {
    static final String TABLE = "scd.test.examples";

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
        final int calls;
        final List<Report> reports;

        Stream(String name, IntUnaryOperator value, int stride, int width, int height,
                long intervalMicros, int calls, List<Report> reports) {
            this.name = name;
            this.value = value;
            this.stride = stride;
            this.width = width;
            this.height = height;
            this.intervalMicros = intervalMicros;
            this.calls = calls;
            this.reports = reports;
        }

        Stream(String name, IntUnaryOperator value, int stride, int width, int height,
                long intervalMicros, Report... reports) {
            this(name, value, stride, width, height, intervalMicros, CALLS, Arrays.asList(reports));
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

    private static final List<Stream> ALL = load();

    static final Stream CUT_AT_30 = named("cut_at_30");

    static List<Stream> all() {
        return ALL;
    }

    static Stream named(String name) {
        for (Stream s : ALL) if (s.name.equals(name)) return s;
        throw new IllegalStateException("no example " + name + " in " + tablePath());
    }

    private static Path tablePath() {
        String path = System.getProperty(TABLE);
        if (path == null) throw new IllegalStateException("set -D" + TABLE + "=<the examples table>");
        return Paths.get(path);
    }

    /**
     * One example per line: name calls stride width height interval_us values reports, where
     * values is VALUE@FIRST,... and reports is CALL:FRAME_NUMBER:SCORE:CONFIDENCE:DURATION,...
     * or - (the table's header says more).
     */
    private static List<Stream> load() {
        Path path = tablePath();
        List<String> lines;
        try {
            lines = Files.readAllLines(path, StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UncheckedIOException("cannot read " + path, e);
        }
        List<Stream> streams = new ArrayList<>();
        for (int i = 0; i < lines.size(); i++) {
            String line = lines.get(i).trim();
            if (line.isEmpty() || line.startsWith("#")) continue;
            try {
                streams.add(parse(line));
            } catch (RuntimeException e) {
                throw new IllegalStateException(path + ":" + (i + 1) + ": " + e.getMessage(), e);
            }
        }
        if (streams.isEmpty()) throw new IllegalStateException(path + " holds no examples");
        return List.copyOf(streams);
    }

    private static Stream parse(String line) {
        String[] f = line.split("\\s+");
        if (f.length != 8) throw new IllegalArgumentException("expected 8 fields, found " + f.length);
        List<int[]> segments = new ArrayList<>(); // {first frame, value}
        for (String entry : f[6].split(",")) {
            String[] v = entry.split("@", -1);
            if (v.length != 2) throw new IllegalArgumentException("bad value " + entry);
            segments.add(new int[] {Integer.parseInt(v[1]), Integer.parseInt(v[0])});
        }
        if (segments.get(0)[0] != 0) throw new IllegalArgumentException("values must start at 0");
        IntUnaryOperator value = k -> {
            int v = segments.get(0)[1];
            for (int[] s : segments) if (s[0] <= k) v = s[1];
            return v;
        };
        List<Report> reports = new ArrayList<>();
        if (!f[7].equals("-")) {
            for (String entry : f[7].split(",")) {
                String[] r = entry.split(":", -1);
                if (r.length != 5) throw new IllegalArgumentException("bad report " + entry);
                reports.add(new Report(Integer.parseInt(r[0]), Integer.parseInt(r[1]),
                        Double.parseDouble(r[2]), Double.parseDouble(r[3]), Integer.parseInt(r[4])));
            }
        }
        return new Stream(f[0], value, Integer.parseInt(f[2]), Integer.parseInt(f[3]),
                Integer.parseInt(f[4]), Long.parseLong(f[5]), Integer.parseInt(f[1]),
                List.copyOf(reports));
    }

    private Streams() {}
}
