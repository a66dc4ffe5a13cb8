package com.quindel.scene_change_detection;

import java.util.Objects;

/**
 * A cut: where the new shot begins, how confident the detector is, and whether the change took one
 * frame step or went through one intermediate frame. The native library writes the fields by
 * these names.
 */
public final class SceneChange {
    /** The first frame of the new shot, counted on a 25 frames per second grid. */
    public int FrameNumber;

    /** Confidence, {@code (0.1 + ln score) / 4.6}; not clamped, so it may leave [0, 1]. */
    public float Probability;

    /** 0 for a cut between two adjacent frames; 1 for one intermediate frame. */
    public int Duration;

    /** A zero result, to be filled by {@link NativeScd#scdDetect}. */
    public SceneChange() {}

    /**
     * A result with the given fields.
     *
     * @param frameNumber the first frame of the new shot
     * @param probability the confidence
     * @param duration 0 or 1 intermediate frames
     */
    public SceneChange(int frameNumber, float probability, int duration) {
        FrameNumber = frameNumber;
        Probability = probability;
        Duration = duration;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof SceneChange)) return false;
        SceneChange other = (SceneChange) o;
        return FrameNumber == other.FrameNumber
                && Float.compare(Probability, other.Probability) == 0
                && Duration == other.Duration;
    }

    @Override
    public int hashCode() {
        return Objects.hash(FrameNumber, Probability, Duration);
    }

    @Override
    public String toString() {
        return "SceneChange{FrameNumber=" + FrameNumber + ", Probability=" + Probability
                + ", Duration=" + Duration + "}";
    }
}
