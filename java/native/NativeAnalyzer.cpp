// JNI entry points of com.quindel.scene_change_detection.NativeAnalyzer: the
// scene analysis behind SceneAnalyzer, through its C interface only. They
// are part of libscd_analysis.so in a build with Java.
//
// Events go back to Java packed in a long[] (kEventLongs per event), or
// null when there are none.
#include <jni.h>

#include <cstdint>
#include <cstring>

#include "jni_checks.h"
#include "scd_analysis.h"

namespace {

// Layout of one event in the long[]; SceneAnalyzer reads it by these positions.
enum EventField {
    kKind,  // 0 cut, 1 flash, 2 fade, 3 dissolve: SceneChange.Kind's order
    kFrame,
    kTime,
    kFirstFrame,
    kLastFrame,
    kConfidenceBits,  // the float's bits
    kHasReport,
    kDuration,
    kGridFrame,
    kEventLongs
};

jlong KindCode(int32_t kind) {
    switch (kind) {
        case SCD_ANALYSIS_FLASH: return 1;
        case SCD_ANALYSIS_FADE: return 2;
        case SCD_ANALYSIS_DISSOLVE: return 3;
    }
    return 0;
}

jlong FloatBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

ScdAnalysis *ToAnalysis(jlong handle) { return reinterpret_cast<ScdAnalysis *>(static_cast<intptr_t>(handle)); }

bool CheckAnalyzer(JNIEnv *env, jlong handle) { return CheckHandle(env, handle, "analyzer"); }

ScdAnalysisOptions MakeOptions(jfloat min_confidence, jlong min_scene_frames, jlong min_scene_micros,
                               jboolean flash_check) {
    ScdAnalysisOptions options;
    ScdAnalysisDefaultOptions(&options);
    options.min_confidence = min_confidence;
    options.min_scene_frames = min_scene_frames;
    options.min_scene_us = min_scene_micros;
    options.flash_check = flash_check ? 1 : 0;
    return options;
}

// The call's outcome: its events as a long[] (null when there are none, or
// with an exception pending when the array cannot be made), or the
// exception for a failed call.
jlongArray Outcome(JNIEnv *env, ScdAnalysis *a, int32_t status) {
    if (status == SCD_ANALYSIS_NO_MEMORY) {
        Throw(env, "java/lang/OutOfMemoryError", "no native memory for the scene analysis");
        return nullptr;
    }
    if (status != SCD_ANALYSIS_OK) {
        Throw(env, "java/lang/IllegalStateException", "scene analysis failed (status %d)", static_cast<int>(status));
        return nullptr;
    }
    const ScdAnalysisEvent *events;
    const auto count = static_cast<jsize>(ScdAnalysisEvents(a, &events));
    if (count == 0) return nullptr;
    jlongArray packed = env->NewLongArray(count * kEventLongs);
    if (!packed) return nullptr;
    jlong row[kEventLongs];
    for (jsize i = 0; i < count; ++i) {
        const ScdAnalysisEvent &e = events[i];
        row[kKind] = KindCode(e.kind);
        row[kFrame] = e.frame;
        row[kTime] = e.time_us;
        row[kFirstFrame] = e.first_frame;
        row[kLastFrame] = e.last_frame;
        row[kConfidenceBits] = FloatBits(e.confidence);
        row[kHasReport] = e.has_report;
        row[kDuration] = e.duration;
        row[kGridFrame] = e.grid_frame;
        env->SetLongArrayRegion(packed, i * kEventLongs, kEventLongs, row);
    }
    return packed;
}

}  // namespace

extern "C" {

// 0 when native memory runs out; the options are checked before
// (checkOptions), so bad ones throw IllegalArgumentException here too.
JNIEXPORT jlong JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_create(
    JNIEnv *env, jclass, jfloat min_confidence, jlong min_scene_frames, jlong min_scene_micros,
    jboolean flash_check) {
    const ScdAnalysisOptions options = MakeOptions(min_confidence, min_scene_frames, min_scene_micros, flash_check);
    char message[160];
    if (ScdAnalysisCheckOptions(&options, message, sizeof message) >= 0) {
        Throw(env, "java/lang/IllegalArgumentException", "%s", message);
        return 0;
    }
    ScdAnalysis *made = nullptr;
    ScdAnalysisCreate(&options, &made);
    return static_cast<jlong>(reinterpret_cast<intptr_t>(made));
}

// The C interface's verdict on these options: null when they hold, else
// the message naming the bad one.
JNIEXPORT jstring JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_checkOptions(
    JNIEnv *env, jclass, jfloat min_confidence, jlong min_scene_frames, jlong min_scene_micros,
    jboolean flash_check) {
    const ScdAnalysisOptions options = MakeOptions(min_confidence, min_scene_frames, min_scene_micros, flash_check);
    char message[160];
    if (ScdAnalysisCheckOptions(&options, message, sizeof message) < 0) return nullptr;
    return env->NewStringUTF(message);
}

JNIEXPORT jfloat JNICALL
Java_com_quindel_scene_1change_1detection_NativeAnalyzer_defaultMinimumConfidence(JNIEnv *, jclass) {
    ScdAnalysisOptions d;
    ScdAnalysisDefaultOptions(&d);
    return d.min_confidence;
}

JNIEXPORT jlong JNICALL
Java_com_quindel_scene_1change_1detection_NativeAnalyzer_defaultMinimumSceneFrames(JNIEnv *, jclass) {
    ScdAnalysisOptions d;
    ScdAnalysisDefaultOptions(&d);
    return d.min_scene_frames;
}

JNIEXPORT jlong JNICALL
Java_com_quindel_scene_1change_1detection_NativeAnalyzer_defaultMinimumSceneMicros(JNIEnv *, jclass) {
    ScdAnalysisOptions d;
    ScdAnalysisDefaultOptions(&d);
    return d.min_scene_us;
}

JNIEXPORT jboolean JNICALL
Java_com_quindel_scene_1change_1detection_NativeAnalyzer_defaultFlashCheck(JNIEnv *, jclass) {
    ScdAnalysisOptions d;
    ScdAnalysisDefaultOptions(&d);
    return d.flash_check ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_destroy(
    JNIEnv *env, jclass, jlong handle) {
    if (CheckAnalyzer(env, handle)) ScdAnalysisDestroy(ToAnalysis(handle));
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_reset(
    JNIEnv *env, jclass, jlong handle) {
    if (CheckAnalyzer(env, handle)) ScdAnalysisReset(ToAnalysis(handle));
}

// The frame in a Java array, read in place: the array is pinned for the
// push (the analysis makes no call into the VM), then released before the
// events are handed back.
JNIEXPORT jlongArray JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_pushArray(
    JNIEnv *env, jclass, jlong handle, jbyteArray frame, jint stride, jlong pts_us, jint width,
    jint height) {
    if (!CheckAnalyzer(env, handle)) return nullptr;
    if (!frame) {
        Throw(env, "java/lang/NullPointerException", "frame is null");
        return nullptr;
    }
    if (!CheckGeometry(env, stride, width, height, env->GetArrayLength(frame))) return nullptr;
    ScdAnalysis *const a = ToAnalysis(handle);
    void *const pinned = env->GetPrimitiveArrayCritical(frame, nullptr);
    if (!pinned) return nullptr;  // the VM's OutOfMemoryError is pending
    const int32_t status = ScdAnalysisPush(a, static_cast<const uint8_t *>(pinned), stride, pts_us, width, height);
    env->ReleasePrimitiveArrayCritical(frame, pinned, JNI_ABORT);
    return Outcome(env, a, status);
}

// The frame in a direct buffer, `position` bytes in, analysed in place.
JNIEXPORT jlongArray JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_pushDirect(
    JNIEnv *env, jclass, jlong handle, jobject frame, jint position, jint stride, jlong pts_us,
    jint width, jint height) {
    if (!CheckAnalyzer(env, handle)) return nullptr;
    if (!frame) {
        Throw(env, "java/lang/NullPointerException", "frame is null");
        return nullptr;
    }
    const uint8_t *const plane = DirectPlane(env, frame, position, stride, width, height);
    if (!plane) return nullptr;
    ScdAnalysis *const a = ToAnalysis(handle);
    return Outcome(env, a, ScdAnalysisPush(a, plane, stride, pts_us, width, height));
}

JNIEXPORT jlongArray JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_finish(
    JNIEnv *env, jclass, jlong handle) {
    if (!CheckAnalyzer(env, handle)) return nullptr;
    ScdAnalysis *const a = ToAnalysis(handle);
    return Outcome(env, a, ScdAnalysisFinish(a));
}

}  // extern "C"
