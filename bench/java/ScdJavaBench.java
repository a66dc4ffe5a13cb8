import com.quindel.scene_change_detection.NativeScd;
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
 * through the raw native methods and through SceneChangeDetector), against ScdDetect called
 * from native code on the same frames in the same process.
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
    }

    private interface RawCall {
        int call(long handle, long k, SceneChange cut);
    }

    private interface DetectorCall {
        Object call(SceneChangeDetector detector, long k);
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
