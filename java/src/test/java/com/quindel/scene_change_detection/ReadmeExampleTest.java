package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/** The README's Java example, compiled from the README itself, finds the cut. */
class ReadmeExampleTest {
    @Test
    void printsTheCut() throws ReflectiveOperationException {
        List<byte[]> planes = new ArrayList<>();
        for (int k = 0; k < 50; k++) planes.add(Streams.CUT_AT_30.frame(k));

        ByteArrayOutputStream printed = new ByteArrayOutputStream();
        PrintStream stdout = System.out;
        System.setOut(new PrintStream(printed, true, StandardCharsets.UTF_8));
        try {
            // The example lives in the unnamed package, which cannot be imported.
            Class.forName("PrintCuts").getMethod("print", Iterable.class, int.class, int.class)
                    .invoke(null, planes, 4, 2);
        } finally {
            System.setOut(stdout);
        }
        assertEquals(String.format("cut at frame 30 (1200000 us), confidence %.2f, duration 0%n", 1.0228630),
                printed.toString(StandardCharsets.UTF_8));
    }
}
