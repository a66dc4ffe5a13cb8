package com.quindel.scene_change_detection;

import java.io.Serializable;
import java.util.Objects;

/**
 * A scene boundary or a flash: where the new scene begins, in frames given and in time, what kind
 * of transition led to it and how confident the analysis is.
 *
 * <p>The public fields are the detector's own report, which the native library writes by these
 * names: its 25 frames per second grid frame, its confidence and the cut's duration. A change of
 * {@link SceneAnalyzer} that no report lies behind (a fade the detector did not report, a new frame
 * size) has them all 0. The accessors
 * place the change in the stream as the caller gave it: {@link #frameIndex()} counts the frames
 * given since creation or the last reset, so it is exact at any frame rate, and {@link
 * #timeMicros()} is the presentation time given with that frame. A result filled by {@link
 * NativeScd#scdDetect} directly has only the three fields; its accessors read 0 (kind {@link
 * Kind#CUT}). Results are serializable, to travel between the workers of a pipeline.
 */
public final class SceneChange implements Serializable {
    private static final long serialVersionUID = 1L;

    /** What kind of transition a change is. */
    public enum Kind {
        /** A change from one frame to the next, or through one intermediate frame. */
        CUT,
        /** A single bright or dark frame inside a shot; not a scene boundary. */
        FLASH,
        /** A fade through near-uniform frames (black, white or any flat level). */
        FADE,
        /** A gradual blend from one shot into the next. */
        DISSOLVE
    }

    /** The first frame of the new shot, counted on a 25 frames per second grid. */
    public int FrameNumber;

    /** Confidence, {@code (0.1 + ln score) / 4.6}; not clamped, so it may leave [0, 1]. */
    public float Probability;

    /** 0 for a cut between two adjacent frames; 1 for one intermediate frame. */
    public int Duration;

    private Kind kind = Kind.CUT;
    private float confidence;
    private long frameIndex;
    private long timeMicros;
    private long firstFrame;
    private long lastFrame;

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

    SceneChange(Kind kind, long frameIndex, long timeMicros, long firstFrame, long lastFrame,
            float confidence, int frameNumber, float probability, int duration) {
        this(frameNumber, probability, duration);
        this.kind = kind;
        this.frameIndex = frameIndex;
        this.timeMicros = timeMicros;
        this.firstFrame = firstFrame;
        this.lastFrame = lastFrame;
        this.confidence = confidence;
    }

    /**
     * Places a detector's report, already in the three fields, in the stream: a cut whose first
     * new frame is the frame given at {@code frameIndex} with {@code timeMicros}.
     */
    void placeCut(long frameIndex, long timeMicros) {
        this.kind = Kind.CUT;
        this.frameIndex = frameIndex;
        this.timeMicros = timeMicros;
        this.firstFrame = frameIndex - Duration;
        this.lastFrame = frameIndex;
        this.confidence = Probability;
    }

    /**
     * The kind of transition.
     *
     * @return {@link Kind#CUT} for every report of {@link SceneChangeDetector}
     */
    public Kind kind() {
        return kind;
    }

    /**
     * Tells whether this change starts a new scene, which every kind but a flash does.
     *
     * @return false for {@link Kind#FLASH}
     */
    public boolean isBoundary() {
        return kind != Kind.FLASH;
    }

    /**
     * The confidence in this change: for a cut the detector's {@link #Probability}; for a fade or
     * dissolve the analysis's own measure on the same scale.
     *
     * @return the confidence; not clamped
     */
    public float confidence() {
        return confidence;
    }

    /**
     * The first frame of the new scene, counted from 0 over the frames given since creation or
     * the last reset. For a detector's cut it is the frame given 7 calls (duration 0) or 6 calls
     * (duration 1) before the call that reported it; for a flash the frame after the flash.
     *
     * @return the frame's index
     */
    public long frameIndex() {
        return frameIndex;
    }

    /**
     * The presentation time given with the frame {@link #frameIndex()}.
     *
     * @return microseconds, as the caller gave them
     */
    public long timeMicros() {
        return timeMicros;
    }

    /**
     * The first frame of the transition; for a cut through one intermediate frame that frame.
     *
     * @return a frame index, at most {@link #lastFrame()}
     */
    public long firstFrame() {
        return firstFrame;
    }

    /**
     * The last frame of the transition, inclusive.
     *
     * @return a frame index, at least {@link #firstFrame()}
     */
    public long lastFrame() {
        return lastFrame;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof SceneChange)) return false;
        SceneChange other = (SceneChange) o;
        return FrameNumber == other.FrameNumber
                && Float.compare(Probability, other.Probability) == 0
                && Duration == other.Duration
                && kind == other.kind
                && Float.compare(confidence, other.confidence) == 0
                && frameIndex == other.frameIndex
                && timeMicros == other.timeMicros
                && firstFrame == other.firstFrame
                && lastFrame == other.lastFrame;
    }

    @Override
    public int hashCode() {
        return Objects.hash(FrameNumber, Probability, Duration, kind, confidence, frameIndex,
                timeMicros, firstFrame, lastFrame);
    }

    @Override
    public String toString() {
        return "SceneChange{FrameNumber=" + FrameNumber + ", Probability=" + Probability
                + ", Duration=" + Duration + ", kind=" + kind + ", confidence=" + confidence
                + ", frameIndex=" + frameIndex + ", timeMicros=" + timeMicros + ", frames="
                + firstFrame + ".." + lastFrame + "}";
    }
}
