package com.quindel.scene_change_detection;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/** Finds and loads libscd.so once per class loader. */
final class NativeLibrary {
    static final String PATH_PROPERTY = "scd.library.path";
    /** The library inside the jar, relative to this class. */
    static final String RESOURCE = "native/linux-x86_64/libscd.so";

    private static String source;

    private NativeLibrary() {}

    static synchronized void load() {
        if (source == null) source = loadFirstAvailable(System.getProperty(PATH_PROPERTY), RESOURCE);
    }

    /** Where the loaded library came from: a file path, the jar resource or the library path. */
    static synchronized String source() {
        return source;
    }

    /**
     * Loads {@code explicitPath} if it is not null, and nothing else; otherwise {@code resource}
     * from the jar, then {@code System.loadLibrary("scd")}. Returns where the library came from.
     */
    static String loadFirstAvailable(String explicitPath, String resource) {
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
        try {
            if (loadBundled(resource)) return "jar:" + resource;
            failures.add("the jar holds no " + resource);
        } catch (IOException | UnsatisfiedLinkError e) {
            failures.add("bundled " + resource + ": " + e.getMessage());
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

    /** Copies the bundled library to a private temporary file and loads it from there. */
    private static boolean loadBundled(String resource) throws IOException {
        try (InputStream in = NativeLibrary.class.getResourceAsStream(resource)) {
            if (in == null) return false;
            // Readable by this user only; removed at once, the mapping outlives the name.
            Path file = Files.createTempFile("libscd", ".so");
            try {
                Files.copy(in, file, StandardCopyOption.REPLACE_EXISTING);
                System.load(file.toAbsolutePath().toString());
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
