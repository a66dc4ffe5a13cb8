package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * The options table that the tool's and Python's tests read too: each value gets the native
 * library's verdict, and a refused one its message. Also where that library was loaded from.
 */
class OptionChecksTest {
    private static Executable setter(String field, String value) {
        SceneAnalyzer.Options.Builder b = SceneAnalyzer.Options.builder();
        switch (field) {
            case "min_confidence":
                return () -> b.minimumConfidence(Float.parseFloat(
                        value.replace("nan", "NaN").replace("inf", "Infinity")));
            case "min_scene_frames":
                return () -> b.minimumSceneFrames(Long.parseLong(value));
            case "min_scene_us":
                return () -> b.minimumSceneMicros(Long.parseLong(value));
            default:
                return () -> fail("unknown field " + field);
        }
    }

    @Test
    void theAnalysisLibraryComesFromItsPropertyOrTheJar() {
        SceneAnalyzer.Options.defaults();
        String property = System.getProperty(NativeLibrary.ANALYSIS_PATH_PROPERTY);
        String expected = property != null
                ? Path.of(property).toAbsolutePath().toString()
                : "jar:" + NativeLibrary.ANALYSIS_RESOURCE;
        assertEquals(expected, NativeLibrary.analysisSource());
        assertTrue(NativeLibrary.source() != null, "the detector's library is loaded first");
    }

    @Test
    void eachValueGetsTheLibrarysVerdict() throws IOException {
        List<String> lines = Files.readAllLines(Path.of(System.getProperty("scd.test.option.checks")));
        int rows = 0;
        for (String line : lines) {
            if (line.isBlank() || line.startsWith("#")) continue;
            String[] f = line.trim().split("\\s+", 3);
            Executable set = setter(f[0], f[1]);
            if (f[2].equals("ok")) {
                assertDoesNotThrow(set, line);
            } else {
                assertEquals(f[2], assertThrows(IllegalArgumentException.class, set, line).getMessage());
            }
            ++rows;
        }
        assertTrue(rows >= 6, "rows: " + rows);
    }
}
