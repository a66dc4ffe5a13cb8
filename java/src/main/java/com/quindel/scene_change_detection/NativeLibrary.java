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

/** Finds and loads libscd.so once per class loader. */
final class NativeLibrary {
    static final String PATH_PROPERTY = "scd.library.path";
    /** The directory the bundled library is extracted to; java.io.tmpdir when unset. */
    static final String DIR_PROPERTY = "scd.native.dir";
    /** The library inside the jar, relative to this class. */
    static final String RESOURCE = "native/linux-x86_64/libscd.so";
    /** The one platform the bundled library is built for. */
    static final String PLATFORM = "Linux x86-64";

    private static String source;

    private NativeLibrary() {}

    static synchronized void load() {
        if (source == null) {
            source = loadFirstAvailable(System.getProperty(PATH_PROPERTY), RESOURCE,
                    System.getProperty(DIR_PROPERTY), System.getProperty("os.name"),
                    System.getProperty("os.arch"));
        }
    }

    /** Where the loaded library came from: a file path, the jar resource or the library path. */
    static synchronized String source() {
        return source;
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
        if (explicitPath != null) {
            try {
                String path = Path.of(explicitPath).toAbsolutePath().toString();
                System.load(path);
                return path;
            } catch (UnsatisfiedLinkError | InvalidPathException e) {
                throw chained("cannot load the scd native library from " + PATH_PROPERTY + "="
                        + explicitPath + ": " + e.getMessage(), e);
            }
        }
        List<String> failures = new ArrayList<>();
        if (!supported(osName, osArch)) {
            failures.add("the bundled library is built for " + PLATFORM + " only, and this VM runs"
                    + " on " + osName + " " + osArch);
        } else {
            try {
                if (loadBundled(resource, nativeDir)) return "jar:" + resource;
                failures.add("the jar holds no " + resource);
            } catch (IOException | InvalidPathException | UnsatisfiedLinkError e) {
                failures.add("bundled " + resource + ": " + e.getMessage());
            }
        }
        try {
            System.loadLibrary("scd");
            return "java.library.path";
        } catch (UnsatisfiedLinkError e) {
            failures.add("System.loadLibrary(\"scd\"): " + e.getMessage());
        }
        throw new UnsatisfiedLinkError("cannot load the scd native library (set -D" + PATH_PROPERTY
                + "=/path/to/libscd.so to name it): " + String.join("; ", failures));
    }

    /** Copies the bundled library to a private file in {@code nativeDir} and loads it from there. */
    private static boolean loadBundled(String resource, String nativeDir) throws IOException {
        try (InputStream in = NativeLibrary.class.getResourceAsStream(resource)) {
            if (in == null) return false;
            String dirName = nativeDir != null ? nativeDir : System.getProperty("java.io.tmpdir");
            Path dir = Path.of(dirName);
            Path file;
            try {
                // Readable by this user only; removed at once, the mapping outlives the name.
                file = Files.createTempFile(dir, "libscd", ".so");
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
