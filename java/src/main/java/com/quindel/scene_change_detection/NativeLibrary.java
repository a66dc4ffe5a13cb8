package com.quindel.scene_change_detection;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Finds and loads libscd.so, and libscd_analysis.so for the scene analyser, once per class loader.
 * The analysis library needs the detector's, so that one is loaded first.
 */
final class NativeLibrary {
    static final String PATH_PROPERTY = "scd.library.path";
    static final String ANALYSIS_PATH_PROPERTY = "scd.analysis.library.path";
    /** The directory the bundled library is extracted to; java.io.tmpdir when unset. */
    static final String DIR_PROPERTY = "scd.native.dir";
    /** The libraries inside the jar, relative to this class. */
    static final String RESOURCE = "native/linux-x86_64/libscd.so";
    static final String ANALYSIS_RESOURCE = "native/linux-x86_64/libscd_analysis.so";
    /** The one platform the bundled library is built for. */
    static final String PLATFORM = "Linux x86-64";

    private static String source;
    private static String analysisSource;

    private NativeLibrary() {}

    static synchronized void load() {
        if (source == null) {
            source = loadFirstAvailable("scd", System.getProperty(PATH_PROPERTY), PATH_PROPERTY,
                    RESOURCE, System.getProperty(DIR_PROPERTY), System.getProperty("os.name"),
                    System.getProperty("os.arch"));
        }
    }

    static synchronized void loadAnalysis() {
        load();
        if (analysisSource == null) {
            analysisSource = loadFirstAvailable("scd_analysis",
                    System.getProperty(ANALYSIS_PATH_PROPERTY), ANALYSIS_PATH_PROPERTY,
                    ANALYSIS_RESOURCE, System.getProperty(DIR_PROPERTY),
                    System.getProperty("os.name"), System.getProperty("os.arch"));
        }
    }

    /** Where the loaded library came from: a file path, the jar resource or the library path. */
    static synchronized String source() {
        return source;
    }

    /** The same for the analysis library, once loaded. */
    static synchronized String analysisSource() {
        return analysisSource;
    }

    /** Tells whether the bundled library can run on a VM reporting these os.name and os.arch. */
    static boolean supported(String osName, String osArch) {
        String arch = String.valueOf(osArch).toLowerCase(Locale.ROOT);
        return String.valueOf(osName).toLowerCase(Locale.ROOT).startsWith("linux")
                && (arch.equals("amd64") || arch.equals("x86_64"));
    }

    /**
     * Loads {@code explicitPath} if it is not null, and nothing else; otherwise, on the supported
     * platform, {@code resource} from the jar, extracted to {@code nativeDir} (the temporary
     * directory when null); then {@code System.loadLibrary("scd")}. Returns where the library came
     * from.
     */
    static String loadFirstAvailable(String explicitPath, String resource, String nativeDir,
            String osName, String osArch) {
        return loadFirstAvailable(
                "scd", explicitPath, PATH_PROPERTY, resource, nativeDir, osName, osArch);
    }

    /** The same for the library {@code lib<name>.so}, whose path {@code property} may name. */
    static String loadFirstAvailable(String name, String explicitPath, String property,
            String resource, String nativeDir, String osName, String osArch) {
        if (explicitPath != null) {
            try {
                String path = Path.of(explicitPath).toAbsolutePath().toString();
                System.load(path);
                return path;
            } catch (UnsatisfiedLinkError | InvalidPathException e) {
                throw chained("cannot load the " + name + " native library from " + property + "="
                        + explicitPath + ": " + e.getMessage(), e);
            }
        }
        List<String> failures = new ArrayList<>();
        if (!supported(osName, osArch)) {
            failures.add("the bundled library is built for " + PLATFORM + " only, and this VM runs"
                    + " on " + osName + " " + osArch);
        } else {
            try {
                if (loadBundled(name, resource, nativeDir)) return "jar:" + resource;
                failures.add("the jar holds no " + resource);
            } catch (IOException | InvalidPathException | UnsatisfiedLinkError e) {
                failures.add("bundled " + resource + ": " + e.getMessage());
            }
        }
        try {
            System.loadLibrary(name);
            return "java.library.path";
        } catch (UnsatisfiedLinkError e) {
            failures.add("System.loadLibrary(\"" + name + "\"): " + e.getMessage());
        }
        throw new UnsatisfiedLinkError("cannot load the " + name + " native library (set -D"
                + property + "=/path/to/lib" + name + ".so to name it): "
                + String.join("; ", failures));
    }

    /** Copies the bundled library to a private file in {@code nativeDir} and loads it from there. */
    private static boolean loadBundled(String name, String resource, String nativeDir)
            throws IOException {
        try (InputStream in = NativeLibrary.class.getResourceAsStream(resource)) {
            if (in == null) return false;
            String dirName = nativeDir != null ? nativeDir : System.getProperty("java.io.tmpdir");
            Path dir = Path.of(dirName);
            Path file;
            try {
                // Readable by this user only; removed at once, the mapping outlives the name.
                file = Files.createTempFile(dir, "lib" + name, ".so");
            } catch (IOException e) {
                throw new IOException("cannot create a file in " + dir + " to extract it to (set -D"
                        + DIR_PROPERTY + "=DIR to extract it elsewhere): " + e, e);
            }
            try {
                Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
                try {
                    System.load(file.toAbsolutePath().toString());
                } catch (UnsatisfiedLinkError e) {
                    // The usual cause is a directory mounted noexec, which cannot map code.
                    throw chained("extracted to " + dir + " but cannot load it from there ("
                            + e.getMessage() + "); if that directory is mounted noexec, set -D"
                            + DIR_PROPERTY + "=DIR to a directory that allows executing files", e);
                }
            } finally {
                Files.deleteIfExists(file);
            }
            return true;
        }
    }

    private static UnsatisfiedLinkError chained(String message, Throwable cause) {
        UnsatisfiedLinkError error = new UnsatisfiedLinkError(message);
        error.initCause(cause);
        return error;
    }
}
