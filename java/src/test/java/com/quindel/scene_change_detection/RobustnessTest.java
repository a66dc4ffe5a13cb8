package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.function.LongConsumer;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/**
 * Hammers the native entry points: the bad-argument table over and over, then random argument
 * combinations, most of them bad. Every call must either throw one of the documented exceptions
 * (exactly when its arguments break the contract) or return 0 or 1, and afterwards the VM's heap
 * must survive a full collection and both the hammered detector and a new one must still find
 * the cut of a regular stream at the right call. The random seed is printed and can be set with
 * {@code -Dscd.robustness.seed=N}.
 */
class RobustnessTest {
    static final int TABLE_ROUNDS = 300;
    static final int RANDOM_CALLS = 30_000;

    @Test
    void badArgumentTableInALoop() {
        List<Object[]> table = BadArgumentsTest.rawCalls().map(a -> a.get()).collect(Collectors.toList());
        long handle = NativeScd.scdCreate();
        try {
            for (int round = 0; round < TABLE_ROUNDS; round++) {
                for (Object[] row : table) {
                    @SuppressWarnings("unchecked")
                    Class<? extends Throwable> type = (Class<? extends Throwable>) row[1];
                    LongConsumer call = (LongConsumer) row[3];
                    assertThrows(type, () -> call.accept(handle), (String) row[0]);
                }
            }
            assertStillWorks(handle);
        } finally {
            NativeScd.scdDestroy(handle);
        }
    }

    @Test
    void randomArgumentsThrowExactlyWhenBad() {
        long seed = Long.getLong("scd.robustness.seed", 20261218L);
        System.out.println("RobustnessTest seed: " + seed);
        Random random = new Random(seed);
        long handle = NativeScd.scdCreate();
        int accepted = 0;
        int rejected = 0;
        try {
            for (int i = 0; i < RANDOM_CALLS; i++) {
                Call call = Call.random(random, handle);
                byte[] before = call.contents();
                boolean threw = false;
                try {
                    int r = call.run();
                    assertTrue(r == 0 || r == 1, () -> call + " returned " + r);
                    accepted++;
                } catch (IllegalArgumentException | NullPointerException | IllegalStateException
                        | NoSuchFieldError e) {
                    threw = true;
                    rejected++;
                } catch (Throwable t) {
                    fail(call + " threw " + t, t);
                }
                assertEquals(!call.valid(), threw, () -> "seed " + seed + ": " + call);
                assertArrayEquals(before, call.contents(), () -> call + " wrote to its frame");
            }
            System.out.println("RobustnessTest: " + accepted + " calls accepted, " + rejected + " rejected");
            // Both sides of the contract were exercised.
            assertTrue(accepted > RANDOM_CALLS / 20, "accepted " + accepted);
            assertTrue(rejected > RANDOM_CALLS / 20, "rejected " + rejected);
            NativeScd.scdReset(handle);
            assertStillWorks(handle);
        } finally {
            NativeScd.scdDestroy(handle);
        }
    }

    /** One call of scdDetect or scdDetectDirect with arguments drawn at random. */
    static final class Call {
        long handle;
        boolean direct;
        byte[] array;
        ByteBuffer buffer;
        int position;
        int stride;
        int width;
        int height;
        long timestamp;
        Object result;

        static final int[] EXTREMES = {Integer.MIN_VALUE, Integer.MAX_VALUE, -1, 65536, 1 << 20};

        /** Small values mostly, so that many combinations fit the frame; now and then extremes. */
        static int dimension(Random random) {
            return random.nextInt(10) == 0 ? EXTREMES[random.nextInt(EXTREMES.length)]
                                           : random.nextInt(24) - 4;
        }

        static Call random(Random random, long liveHandle) {
            Call c = new Call();
            c.handle = random.nextInt(50) == 0 ? 0 : liveHandle;
            c.direct = random.nextBoolean();
            int length = random.nextInt(96);
            byte[] bytes = new byte[length];
            random.nextBytes(bytes);
            if (random.nextInt(20) != 0) {
                if (!c.direct) {
                    c.array = bytes;
                } else if (random.nextInt(10) == 0) {
                    c.buffer = ByteBuffer.wrap(bytes);
                } else {
                    // Direct buffers of at least one byte: an empty one may have no address.
                    c.buffer = ByteBuffer.allocateDirect(length + 1).put(bytes).put((byte) 7);
                    c.buffer.position(random.nextInt(c.buffer.capacity() + 1));
                }
            }
            c.position = random.nextInt(10) == 0 ? dimension(random) : random.nextInt(length + 3);
            c.stride = dimension(random);
            switch (random.nextInt(4)) {
                case 0: c.width = c.stride; break;
                case 1: c.width = dimension(random); break;
                default: c.width = c.stride > 0 && c.stride < 64 ? random.nextInt(c.stride + 1) : 0; break;
            }
            c.height = random.nextInt(4) == 0 ? dimension(random) : random.nextInt(6);
            c.timestamp = random.nextInt(4) == 0 ? random.nextLong() : 40_000L * random.nextInt(100);
            switch (random.nextInt(8)) {
                case 0: c.result = null; break;
                case 1: c.result = new Object(); break;
                case 2: c.result = new BadArgumentsTest.NoDuration(); break;
                case 3: c.result = new BadArgumentsTest.LongFrameNumber(); break;
                default: c.result = new SceneChange(); break;
            }
            return c;
        }

        int run() {
            return direct
                    ? NativeScd.scdDetectDirect(handle, buffer, position, stride, timestamp, width,
                            height, result)
                    : NativeScd.scdDetect(handle, array, stride, timestamp, width, height, result);
        }

        /** Whether the documented contract admits these arguments. */
        boolean valid() {
            if (handle == 0 || !(result instanceof SceneChange)) return false;
            long available;
            if (direct) {
                if (buffer == null || !buffer.isDirect()) return false;
                if (position < 0 || position > buffer.capacity()) return false;
                available = buffer.capacity() - position;
            } else {
                if (array == null) return false;
                available = array.length;
            }
            return width >= 0 && width <= stride && height >= 0 && (long) stride * height <= available;
        }

        byte[] contents() {
            if (array != null) return array.clone();
            if (buffer == null) return null;
            byte[] copy = new byte[buffer.capacity()];
            for (int i = 0; i < copy.length; i++) copy[i] = buffer.get(i);
            return copy;
        }

        @Override
        public String toString() {
            String frame = direct
                    ? (buffer == null ? "null" : (buffer.isDirect() ? "direct[" : "heap[") + buffer.capacity() + "]")
                    : (array == null ? "null" : "byte[" + array.length + "]");
            return (direct ? "scdDetectDirect(" : "scdDetect(") + (handle == 0 ? "0" : "handle") + ", "
                    + frame + (direct ? ", position " + position : "") + ", stride " + stride
                    + ", timestamp " + timestamp + ", width " + width + ", height " + height + ", "
                    + (result == null ? "null" : result.getClass().getSimpleName()) + ")";
        }
    }

    /** The heap survives a full collection, and detectors old and new still find a cut. */
    private static void assertStillWorks(long handle) {
        System.gc();
        assertEquals(List.of(37), cutCalls(handle));
        long fresh = NativeScd.scdCreate();
        try {
            assertEquals(List.of(37), cutCalls(fresh));
        } finally {
            NativeScd.scdDestroy(fresh);
        }
    }

    private static List<Integer> cutCalls(long handle) {
        Streams.Stream stream = Streams.CUT_AT_30;
        SceneChange out = new SceneChange();
        List<Integer> calls = new ArrayList<>();
        for (int k = 0; k < 40; k++) {
            if (NativeScd.scdDetect(handle, stream.frame(k), 4, stream.timestamp(k), 4, 2, out) == 1) {
                calls.add(k);
                assertEquals(new SceneChange(30, stream.reportAt(37).probability(), 0), out);
            }
        }
        return calls;
    }
}
