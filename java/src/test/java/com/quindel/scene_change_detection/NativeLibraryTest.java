package com.quindel.scene_change_detection;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibraryTest {
    private static final String LINUX = "Linux", X86_64 = "amd64";

    @Test
    void loadsThePropertysPathOrElseTheBundledCopy() {
        NativeScd.scdDestroy(NativeScd.scdCreate());
        String property = System.getProperty(NativeLibrary.PATH_PROPERTY);
        String expected = property != null
                ? Path.of(property).toAbsolutePath().toString()
                : "jar:" + NativeLibrary.RESOURCE;
        assertEquals(expected, NativeLibrary.source());
    }

    /** The files in {@code dir} whose names contain "libscd". */
    private static String librariesIn(Path dir) throws IOException {
        try (java.util.stream.Stream<Path> files = Files.list(dir)) {
            return files.map(Path::toString).filter(f -> f.contains("libscd"))
                    .collect(Collectors.joining(", "));
        }
    }

    @Test
    void theExtractedCopyIsRemovedAtOnce() throws IOException {
        NativeScd.scdDestroy(NativeScd.scdCreate());
        assertEquals("", librariesIn(Path.of(System.getProperty("java.io.tmpdir"))));
        String nativeDir = System.getProperty(NativeLibrary.DIR_PROPERTY);
        if (nativeDir != null) assertEquals("", librariesIn(Path.of(nativeDir)));
    }

    /** The bundled copy is extracted to scd.native.dir when it is set, else the temporary directory. */
    @Test
    void theBundledCopyIsMappedFromTheExtractionDirectory() throws IOException {
        NativeScd.scdDestroy(NativeScd.scdCreate());
        assumeTrue(NativeLibrary.source().startsWith("jar:"), "loaded from " + NativeLibrary.source());
        String dir = System.getProperty(NativeLibrary.DIR_PROPERTY, System.getProperty("java.io.tmpdir"));
        List<String> mapped = Files.readAllLines(Path.of("/proc/self/maps")).stream()
                .filter(line -> line.matches(".*/libscd[^/]*\\.so( \\(deleted\\))?$"))
                .map(line -> line.substring(line.indexOf('/')))
                .distinct()
                .collect(Collectors.toList());
        assertEquals(1, mapped.size(), mapped.toString());
        assertEquals(Path.of(dir).toRealPath(), Path.of(mapped.get(0).replace(" (deleted)", "")).getParent(),
                mapped.toString());
    }

    @ParameterizedTest(name = "{0} {1}")
    @CsvSource({
        "Linux, amd64, true", "Linux, x86_64, true",
        "Linux, aarch64, false", "Linux, x86, false", "Mac OS X, x86_64, false",
        "Windows 11, amd64, false", "FreeBSD, amd64, false",
    })
    void onlyLinuxX8664TakesTheBundledCopy(String osName, String osArch, boolean supported) {
        assertEquals(supported, NativeLibrary.supported(osName, osArch));
        if (supported) return;
        // The jar's copy is not even tried, and the error says what is supported.
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(null, NativeLibrary.RESOURCE, null, osName, osArch));
        assertTrue(e.getMessage().contains("built for Linux x86-64 only, and this VM runs on "
                + osName + " " + osArch), e.getMessage());
        assertFalse(e.getMessage().contains("bundled " + NativeLibrary.RESOURCE), e.getMessage());
    }

    @Test
    void anExtractionDirectoryThatCannotHoldTheCopyIsNamedWithTheProperty(@TempDir Path tmp) {
        String missing = tmp.resolve("missing").toString();
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(null, NativeLibrary.RESOURCE, missing, LINUX, X86_64));
        assertTrue(e.getMessage().contains("cannot create a file in " + missing), e.getMessage());
        assertTrue(e.getMessage().contains("-Dscd.native.dir="), e.getMessage());
    }

    /**
     * A copy that extracts but does not load, as on a directory mounted noexec, names the property
     * that moves it; the copy is still removed. (A class file stands in for the unloadable copy.)
     */
    @Test
    void aCopyThatDoesNotLoadNamesTheProperty(@TempDir Path tmp) throws IOException {
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(null, "NativeLibraryTest.class", tmp.toString(),
                        LINUX, X86_64));
        assertTrue(e.getMessage().contains("extracted to " + tmp + " but cannot load it"), e.getMessage());
        assertTrue(e.getMessage().contains("mounted noexec, set -Dscd.native.dir=DIR"), e.getMessage());
        assertEquals("", librariesIn(tmp));
    }

    @Test
    void aPathThatDoesNotLoadIsReportedAndNotReplaced() {
        String path = "/nonexistent/libscd.so";
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(path, NativeLibrary.RESOURCE, null, LINUX, X86_64));
        assertTrue(e.getMessage().contains("scd.library.path=" + path), e.getMessage());
    }

    @Test
    void withNoLibraryAnywhereTheErrorSaysWhatWasTried() {
        // The tests run with an empty java.library.path.
        String resource = "native/nowhere/libscd.so";
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                () -> NativeLibrary.loadFirstAvailable(null, resource, null, LINUX, X86_64));
        for (String part : new String[] {"-Dscd.library.path=", resource, "System.loadLibrary"}) {
            assertTrue(e.getMessage().contains(part), e.getMessage());
        }
    }
}
