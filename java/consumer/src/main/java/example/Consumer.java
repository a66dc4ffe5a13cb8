package example;

import com.quindel.scene_change_detection.SceneAnalyzer;
import com.quindel.scene_change_detection.SceneChange;
import com.quindel.scene_change_detection.SceneChangeDetector;
import java.util.ArrayList;
import java.util.List;

/** Finds the cut at frame 20 of 40 frames of a gradient, with both classes. */
public final class Consumer {
    public static void main(String[] args) {
        int width = 64, height = 36;
        List<SceneChange> changes = new ArrayList<>();
        try (SceneChangeDetector detector = new SceneChangeDetector();
                SceneAnalyzer analyzer = new SceneAnalyzer()) {
            for (int k = 0; k < 40; k++) {
                byte[] frame = new byte[width * height];
                for (int i = 0; i < frame.length; i++) {
                    int x = i % width, y = i / width;
                    frame[i] = (byte) (k < 20 ? 2 * x + y : 200 - 3 * y - x);
                }
                detector.detect(frame, width, k * 40_000L, width, height).ifPresent(changes::add);
                changes.addAll(analyzer.analyze(frame, width, k * 40_000L, width, height));
            }
            changes.addAll(analyzer.finish());
        }
        for (SceneChange c : changes) System.out.println(c.kind() + " at frame " + c.frameIndex());
        Package p = SceneChangeDetector.class.getPackage();
        System.out.println(p.getImplementationTitle() + " " + p.getImplementationVersion());
    }
}
