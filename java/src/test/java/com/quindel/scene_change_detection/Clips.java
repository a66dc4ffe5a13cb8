package com.quindel.scene_change_detection;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Generated gray clips with known transitions, 160 x 90, one byte per sample. */
final class Clips {
    static final int WIDTH = 160, HEIGHT = 90;

    private Clips() {}

    private static int clamp(double v) {
        return (int) Math.round(Math.min(255, Math.max(0, v)));
    }

    /** A textured picture that differs from shot to shot; {@code t} moves it slowly. */
    static byte[] picture(int shot, double t, double gain, double offset) {
        double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
        byte[] f = new byte[WIDTH * HEIGHT];
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                double v = 128 + 55 * StrictMath.sin((x + t) * fx + shot) * StrictMath.cos(y * fy - 0.7 * shot)
                        + 30 * StrictMath.sin((x - y) * 0.021 * (shot + 1));
                f[y * WIDTH + x] = (byte) clamp(clamp(v) * gain + offset);
            }
        }
        return f;
    }

    static byte[] picture(int shot, double t) {
        return picture(shot, t, 1, 0);
    }

    static byte[] mix(byte[] a, byte[] b, double wb) {
        byte[] f = new byte[a.length];
        for (int i = 0; i < a.length; i++) f[i] = (byte) clamp((a[i] & 0xff) * (1 - wb) + (b[i] & 0xff) * wb);
        return f;
    }

    static byte[] flat(int level) {
        byte[] f = new byte[WIDTH * HEIGHT];
        Arrays.fill(f, (byte) level);
        return f;
    }

    /**
     * One transition of each kind: shot 1, a hard cut into shot 2 at frame 40, a flash (frame 70
     * from another shot), a fade through black (out over frames 100-105, black 106-109, in over 110-115)
     * into shot 3, a dissolve over frames 160-165 into shot 4 and a cut through the blended frame
     * 220 into shot 5 at 221; 280 frames.
     */
    static List<byte[]> everyKind() {
        List<byte[]> frames = new ArrayList<>();
        for (int k = 0; k < 280; k++) {
            double t = k * 0.5;
            byte[] f;
            if (k < 40) f = picture(1, t);
            else if (k == 70) f = picture(7, t);
            else if (k < 100) f = picture(2, t);
            else if (k < 106) f = picture(2, t, 1 - (k - 99) / 7.0, 0);
            else if (k < 110) f = flat(16);
            else if (k < 116) f = picture(3, t, (k - 109) / 7.0, 16 * (1 - (k - 109) / 7.0));
            else if (k < 160) f = picture(3, t);
            else if (k < 166) f = mix(picture(3, t), picture(6, t), (k - 159) / 7.0);
            else if (k < 220) f = picture(6, t);
            else if (k == 220) f = mix(picture(6, t), picture(5, t), 0.5);
            else f = picture(5, t);
            frames.add(f);
        }
        return frames;
    }

    /** The k-th presentation time at num/den frames per second, rounded to microseconds. */
    static long pts(int k, long num, long den) {
        return Math.round(k * 1_000_000.0 * den / num);
    }
}
