import com.quindel.scene_change_detection.NativeScd;
import com.quindel.scene_change_detection.SceneAnalyzer;
import com.quindel.scene_change_detection.SceneChange;
import com.quindel.scene_change_detection.SceneChangeDetector;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Random;

/**
 * Per-call cost of the Java paths into the detector at 1080p (byte[] and direct ByteBuffer,
 * through the raw native methods, through SceneChangeDetector and through SceneAnalyzer), against
 * ScdDetect called from native code on the same frames in the same process; then what
 * SceneChangeDetector adds to the raw call (its lock and frame count) on tiny frames, where it
 * shows.
 *
 * <p>Usage: java -Djava.library.path=DIR_OF_libscd_bench_jni -cp scd.jar:scd-java-bench.jar
 * ScdJavaBench [calls per round] [rounds]
 */
public final class ScdJavaBench {
    private static final int WIDTH = 1920, HEIGHT = 1080, STRIDE = 1920;
    private static final int BYTES = STRIDE * HEIGHT;
    private static final int FRAMES = 4; // fed in turn, as in the native benchmark

    /** Nanoseconds taken by {@code calls} ScdDetect calls from C++ over the frames in {@code frames}. */
    private static native long nativeLoop(
            ByteBuffer frames, int count, int stride, int width, int height, int calls);

    /** One way of handing the k-th frame to a detector. */
    private interface Path extends AutoCloseable {
        void call(long k);

        @Override
        default void close() {}
    }

    private static final class Measured {
        final String name;
        final Path path;
        final List<Double> nanosPerCall = new ArrayList<>();
        long next; // the frame index of the next call

        Measured(String name, Path path) {
            this.name = name;
            this.path = path;
        }

        double median() {
            double[] v = nanosPerCall.stream().mapToDouble(Double::doubleValue).toArray();
            Arrays.sort(v);
            return v[v.length / 2];
        }
    }

    public static void main(String[] args) throws Exception {
        int calls = args.length > 0 ? Integer.parseInt(args[0]) : 500;
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 21;
        System.loadLibrary("scd_bench_jni");

        byte[][] arrays = new byte[FRAMES][BYTES];
        ByteBuffer direct = ByteBuffer.allocateDirect(FRAMES * BYTES);
        long x = 0x9e3779b97f4a7c15L;
        for (byte[] a : arrays) {
            for (int i = 0; i < BYTES; ++i) {
                x ^= x << 13;
                x ^= x >>> 7;
                x ^= x << 17;
                a[i] = (byte) (x >>> 56);
            }
            direct.put(a);
        }
        ByteBuffer[] slices = new ByteBuffer[FRAMES];
        for (int f = 0; f < FRAMES; ++f)
            slices[f] = direct.duplicate().position(f * BYTES).limit((f + 1) * BYTES).slice();

        List<Measured> paths = new ArrayList<>();
        paths.add(new Measured("NativeScd.scdDetect(byte[])", raw((h, k, cut) ->
                NativeScd.scdDetect(h, arrays[(int) (k % FRAMES)], STRIDE, k * 40000, WIDTH,
                        HEIGHT, cut))));
        paths.add(new Measured("NativeScd.scdDetectDirect(ByteBuffer)", raw((h, k, cut) ->
                NativeScd.scdDetectDirect(h, direct, (int) (k % FRAMES) * BYTES, STRIDE,
                        k * 40000, WIDTH, HEIGHT, cut))));
        paths.add(new Measured("SceneChangeDetector.detect(byte[])", detector((d, k) ->
                d.detect(arrays[(int) (k % FRAMES)], STRIDE, k * 40000, WIDTH, HEIGHT))));
        paths.add(new Measured("SceneChangeDetector.detect(direct ByteBuffer)", detector((d, k) ->
                d.detect(slices[(int) (k % FRAMES)], STRIDE, k * 40000, WIDTH, HEIGHT))));
        paths.add(new Measured("SceneAnalyzer.analyze(byte[])", analyzer((a, k) ->
                a.analyze(arrays[(int) (k % FRAMES)], STRIDE, k * 40000, WIDTH, HEIGHT))));
        paths.add(new Measured("SceneAnalyzer.analyze(direct ByteBuffer)", analyzer((a, k) ->
                a.analyze(slices[(int) (k % FRAMES)], STRIDE, k * 40000, WIDTH, HEIGHT))));

        // The native loop as one more path: timed inside, over the same direct buffer.
        double[] nativeNanos = new double[rounds];
        // Round 0 warms up the JIT and is not counted. Every round runs each path once, in a
        // shuffled order, so that no path always follows the same neighbour and slow phases of a
        // shared machine spread over all of them.
        Random order = new Random(5);
        List<Integer> turns = new ArrayList<>();
        for (int i = 0; i <= paths.size(); ++i) turns.add(i);
        for (int round = 0; round <= rounds; ++round) {
            Collections.shuffle(turns, order);
            for (int turn : turns) {
                if (turn == paths.size()) {
                    long ns = nativeLoop(direct, FRAMES, STRIDE, WIDTH, HEIGHT, calls);
                    if (ns < 0) throw new IllegalStateException("native loop failed");
                    if (round > 0) nativeNanos[round - 1] = (double) ns / calls;
                    continue;
                }
                Measured m = paths.get(turn);
                long start = System.nanoTime();
                for (int i = 0; i < calls; ++i) m.path.call(m.next++);
                long elapsed = System.nanoTime() - start;
                if (round > 0) m.nanosPerCall.add((double) elapsed / calls);
            }
        }
        for (Measured m : paths) m.path.close();

        Arrays.sort(nativeNanos);
        double nativeMedian = nativeNanos[rounds / 2];
        System.out.printf("1920x1080 frames (stride %d), %d calls per round, median of %d rounds:%n",
                STRIDE, calls, rounds);
        System.out.printf("%-46s %10s %10s%n", "path", "us/call", "x native");
        System.out.printf("%-46s %10.1f %10.2f%n", "ScdDetect from C++ (native)", nativeMedian / 1e3, 1.0);
        for (Measured m : paths)
            System.out.printf("%-46s %10.1f %10.2f%n", m.name, m.median() / 1e3, m.median() / nativeMedian);
        System.out.println();
        System.out.printf("%-66s %6s%n", "ratio (same run)", "x");
        ratio(paths, "SceneChangeDetector.detect(direct ByteBuffer)", "NativeScd.scdDetectDirect(ByteBuffer)");
        ratio(paths, "SceneChangeDetector.detect(byte[])", "SceneChangeDetector.detect(direct ByteBuffer)");
        ratio(paths, "SceneChangeDetector.detect(byte[])", "NativeScd.scdDetect(byte[])");
        ratio(paths, "SceneAnalyzer.analyze(byte[])", "SceneAnalyzer.analyze(direct ByteBuffer)");
        ratio(paths, "SceneAnalyzer.analyze(direct ByteBuffer)", "SceneChangeDetector.detect(direct ByteBuffer)");
        tinyFrames(rounds);
    }

    private static void ratio(List<Measured> paths, String a, String b) {
        double x = 0, y = 0;
        for (Measured m : paths) {
            if (m.name.equals(a)) x = m.median();
            if (m.name.equals(b)) y = m.median();
        }
        System.out.printf("%-66s %6.2f%n", a.replace("SceneChangeDetector", "Detector") + " / "
                + b.replace("SceneChangeDetector", "Detector"), x / y);
    }

    /**
     * The raw direct call against SceneChangeDetector's on a 16x16 frame, where the detector's
     * own work is small enough for the wrapper's cost to show: nanoseconds per call, medians.
     */
    private static void tinyFrames(int rounds) {
        final int side = 16, calls = 200_000;
        ByteBuffer frame = ByteBuffer.allocateDirect(side * side);
        long handle = NativeScd.scdCreate();
        SceneChange cut = new SceneChange();
        double[] raw = new double[rounds], wrapped = new double[rounds];
        try (SceneChangeDetector detector = new SceneChangeDetector()) {
            for (int round = 0; round <= rounds; ++round) {
                long start = System.nanoTime();
                for (int i = 0; i < calls; ++i)
                    NativeScd.scdDetectDirect(handle, frame, 0, side, i * 40000L, side, side, cut);
                long mid = System.nanoTime();
                for (int i = 0; i < calls; ++i) detector.detect(frame, side, i * 40000L, side, side);
                long end = System.nanoTime();
                if (round == 0) continue;
                raw[round - 1] = (double) (mid - start) / calls;
                wrapped[round - 1] = (double) (end - mid) / calls;
            }
        }
        NativeScd.scdDestroy(handle);
        Arrays.sort(raw);
        Arrays.sort(wrapped);
        System.out.printf("%n16x16 frames, %d calls per round, median of %d rounds:%n", calls, rounds);
        System.out.printf("%-46s %10.1f ns/call%n", "NativeScd.scdDetectDirect", raw[rounds / 2]);
        System.out.printf("%-46s %10.1f ns/call%n", "SceneChangeDetector.detect(direct)", wrapped[rounds / 2]);
    }

    private interface RawCall {
        int call(long handle, long k, SceneChange cut);
    }

    private interface DetectorCall {
        Object call(SceneChangeDetector detector, long k);
    }

    private interface AnalyzerCall {
        Object call(SceneAnalyzer analyzer, long k);
    }

    private static Path analyzer(AnalyzerCall c) {
        SceneAnalyzer a = new SceneAnalyzer();
        return new Path() {
            @Override
            public void call(long k) {
                c.call(a, k);
            }

            @Override
            public void close() {
                a.close();
            }
        };
    }

    private static Path raw(RawCall c) {
        long handle = NativeScd.scdCreate();
        if (handle == 0) throw new OutOfMemoryError();
        SceneChange cut = new SceneChange();
        return new Path() {
            @Override
            public void call(long k) {
                c.call(handle, k, cut);
            }

            @Override
            public void close() {
                NativeScd.scdDestroy(handle);
            }
        };
    }

    private static Path detector(DetectorCall c) {
        SceneChangeDetector d = new SceneChangeDetector();
        return new Path() {
            @Override
            public void call(long k) {
                c.call(d, k);
            }

            @Override
            public void close() {
                d.close();
            }
        };
    }
}
