// JNI entry points of com.quindel.scene_change_detection.NativeAnalyzer: the
// scene analysis behind SceneAnalyzer. Unlike the rest of the library this
// file is built with exceptions, as the analysis keeps its state in standard
// containers: every entry point catches what they throw and leaves a Java
// exception pending instead (OutOfMemoryError for std::bad_alloc).
//
// The handle owns the analyser and the buffers reused from call to call, so
// that a call in steady state allocates nothing here. Events go back to Java
// packed in a long[] (kEventLongs per event), or null when there are none.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "analysis/scene_analysis.h"
#include "jni_checks.h"

namespace {

namespace analysis = scd::analysis;

struct AnalyzerHandle {
    explicit AnalyzerHandle(const analysis::Options &options) : analyzer(options) {}
    analysis::Analyzer analyzer;
    std::vector<analysis::Event> events;
    std::vector<uint8_t> plane;  // the first frame of a size, copied out of its Java array
};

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

jlong KindCode(analysis::EventKind kind) {
    switch (kind) {
        case analysis::EventKind::kCut: return 0;
        case analysis::EventKind::kFlash: return 1;
        case analysis::EventKind::kFade: return 2;
        case analysis::EventKind::kDissolve: return 3;
    }
    return 0;
}

jlong FloatBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

AnalyzerHandle *ToAnalyzer(jlong handle) {
    return reinterpret_cast<AnalyzerHandle *>(static_cast<intptr_t>(handle));
}

bool CheckAnalyzer(JNIEnv *env, jlong handle) { return CheckHandle(env, handle, "analyzer"); }

// The handle's pending events as a long[] (null when there are none, or
// with an exception pending when the array cannot be made); clears them.
jlongArray TakeEvents(JNIEnv *env, AnalyzerHandle *a) {
    if (a->events.empty()) return nullptr;
    const auto count = static_cast<jsize>(a->events.size());
    jlongArray packed = env->NewLongArray(count * kEventLongs);
    if (packed) {
        jlong row[kEventLongs];
        for (jsize i = 0; i < count; ++i) {
            const analysis::Event &e = a->events[static_cast<size_t>(i)];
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
    }
    a->events.clear();
    return packed;
}

// Runs `work`, turning what the analysis throws into a pending Java exception.
template <typename Work>
void Guarded(JNIEnv *env, Work &&work) {
    try {
        work();
    } catch (const std::bad_alloc &) {
        Throw(env, "java/lang/OutOfMemoryError", "no native memory for the scene analysis");
    } catch (const std::exception &e) {
        Throw(env, "java/lang/IllegalStateException", "scene analysis failed: %s", e.what());
    }
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_create(
    JNIEnv *env, jclass, jfloat min_confidence, jlong min_scene_frames, jlong min_scene_micros,
    jboolean flash_check) {
    analysis::Options options = analysis::DefaultOptions();
    options.min_confidence = min_confidence;
    options.min_scene_frames = min_scene_frames;
    options.min_scene_us = min_scene_micros;
    options.flash_check = flash_check;
    AnalyzerHandle *made = nullptr;
    Guarded(env, [&] {
        auto *a = new AnalyzerHandle(options);
        if (!a->analyzer.ok()) {
            delete a;
            throw std::bad_alloc();
        }
        made = a;
    });
    return static_cast<jlong>(reinterpret_cast<intptr_t>(made));
}

// The component's defaults as {min_confidence's float bits, min_scene_frames,
// min_scene_us, flash_check}.
JNIEXPORT jlongArray JNICALL
Java_com_quindel_scene_1change_1detection_NativeAnalyzer_defaultOptions(JNIEnv *env, jclass) {
    const analysis::Options d = analysis::DefaultOptions();
    const jlong values[] = {FloatBits(d.min_confidence), d.min_scene_frames, d.min_scene_us,
                            d.flash_check ? 1 : 0};
    jlongArray array = env->NewLongArray(4);
    if (array) env->SetLongArrayRegion(array, 0, 4, values);
    return array;
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_destroy(
    JNIEnv *env, jclass, jlong handle) {
    if (CheckAnalyzer(env, handle)) delete ToAnalyzer(handle);
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_reset(
    JNIEnv *env, jclass, jlong handle) {
    if (!CheckAnalyzer(env, handle)) return;
    Guarded(env, [&] {
        AnalyzerHandle *const a = ToAnalyzer(handle);
        a->events.clear();
        a->analyzer.Reset();
    });
}

// The frame in a Java array. Nothing that allocates may run while the array
// is pinned, so the pinned region covers only the analyser's Read (the
// detector's compare-and-copy and the frame's grid), which allocates nothing
// once a frame of this size has been seen; the first frame of a size is
// copied out first instead.
JNIEXPORT jlongArray JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_pushArray(
    JNIEnv *env, jclass, jlong handle, jbyteArray frame, jint stride, jlong pts_us, jint width,
    jint height) {
    if (!CheckAnalyzer(env, handle)) return nullptr;
    if (!frame) {
        Throw(env, "java/lang/NullPointerException", "frame is null");
        return nullptr;
    }
    if (!CheckGeometry(env, stride, width, height, env->GetArrayLength(frame))) return nullptr;
    AnalyzerHandle *const a = ToAnalyzer(handle);
    const auto size = static_cast<size_t>(int64_t{stride} * height);
    jlongArray events = nullptr;
    Guarded(env, [&] {
        a->events.clear();
        if (size == 0) {
            a->analyzer.Read(nullptr, stride, pts_us, width, height);
        } else if (a->analyzer.ReadAllocates(stride, width, height)) {
            if (a->plane.size() < size) a->plane.resize(size);
            env->GetByteArrayRegion(frame, 0, static_cast<jsize>(size), reinterpret_cast<jbyte *>(a->plane.data()));
            a->analyzer.Read(a->plane.data(), stride, pts_us, width, height);
            std::vector<uint8_t>().swap(a->plane);  // only the first frame of a size needs it
        } else {
            void *const pinned = env->GetPrimitiveArrayCritical(frame, nullptr);
            if (!pinned) return;  // the VM's OutOfMemoryError is pending
            a->analyzer.Read(static_cast<const uint8_t *>(pinned), stride, pts_us, width, height);
            env->ReleasePrimitiveArrayCritical(frame, pinned, JNI_ABORT);
        }
        a->analyzer.Decide(&a->events);
        events = TakeEvents(env, a);
    });
    return events;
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
    AnalyzerHandle *const a = ToAnalyzer(handle);
    jlongArray events = nullptr;
    Guarded(env, [&] {
        a->events.clear();
        a->analyzer.Push(plane, stride, pts_us, width, height, &a->events);
        events = TakeEvents(env, a);
    });
    return events;
}

JNIEXPORT jlongArray JNICALL Java_com_quindel_scene_1change_1detection_NativeAnalyzer_finish(
    JNIEnv *env, jclass, jlong handle) {
    if (!CheckAnalyzer(env, handle)) return nullptr;
    AnalyzerHandle *const a = ToAnalyzer(handle);
    jlongArray events = nullptr;
    Guarded(env, [&] {
        a->events.clear();
        a->analyzer.Finish(&a->events);
        events = TakeEvents(env, a);
    });
    return events;
}

}  // extern "C"
