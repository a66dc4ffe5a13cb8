package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

class NativeLibraryTest {
    @Test
    void loadsThePropertysPathOrElseTheBundledCopy() {
        NativeScd.scdDestroy(NativeScd.scdCreate());
        String property = System.getProperty(NativeLibrary.PATH_PROPERTY);
        String expected = property != null
                ? Path.of(property).toAbsolutePath().toString()
                : "jar:" + NativeLibrary.RESOURCE;
        assertEquals(expected, NativeLibrary.source());
    }

    @Test
    void theExtractedCopyIsRemovedAtOnce() throws IOException {
        NativeScd.scdDestroy(NativeScd.scdCreate());
        Path tmp = Path.of(System.getProperty("java.io.tmpdir"));
        try (java.util.stream.Stream<Path> files = Files.list(tmp)) {
            String left = files.map(Path::toString).filter(f -> f.contains("libscd"))
                    .collect(Collectors.joining(", "));
            assertEquals("", left);
        }
    }

    @Test
    void aPathThatDoesNotLoadIsReportedAndNotReplaced() {
        String path = "/nonexistent/libscd.so";
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(path, NativeLibrary.RESOURCE));
        assertTrue(e.getMessage().contains("scd.library.path=" + path), e.getMessage());
    }

    @Test
    void withNoLibraryAnywhereTheErrorSaysWhatWasTried() {
        // The tests run with an empty java.library.path.
        String resource = "native/nowhere/libscd.so";
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(null, resource));
        for (String part : new String[] {"-Dscd.library.path=", resource, "System.loadLibrary"}) {
            assertTrue(e.getMessage().contains(part), e.getMessage());
        }
    }
}
