// JNI entry points of com.quindel.scene_change_detection.NativeScd. The VM
// finds them by name; nothing is registered or cached. Every argument that
// could make the detector touch memory outside the Java frame is checked
// first: a bad call throws and returns 0 without touching the detector.
#include <jni.h>

#include <cstdint>

#include "jni_checks.h"
#include "scd.h"
#include "scd_internal.h"

namespace {

// A handle and non-null frame and result objects.
bool CheckReferences(JNIEnv *env, jlong handle, jobject frame, jobject result) {
    if (!CheckHandle(env, handle)) return false;
    if (!frame) return Throw(env, "java/lang/NullPointerException", "frame is null");
    if (!result) return Throw(env, "java/lang/NullPointerException", "result is null");
    return true;
}

struct ResultFields {
    jfieldID frame_number, probability, duration;
};

// Looks the three fields up on the result's own class. A missing field or
// one of another type leaves the VM's NoSuchFieldError pending.
bool FindResultFields(JNIEnv *env, jobject result, ResultFields *fields) {
    const jclass cls = env->GetObjectClass(result);
    fields->frame_number = env->GetFieldID(cls, "FrameNumber", "I");
    if (!fields->frame_number) return false;
    fields->probability = env->GetFieldID(cls, "Probability", "F");
    if (!fields->probability) return false;
    fields->duration = env->GetFieldID(cls, "Duration", "I");
    return fields->duration != nullptr;
}

void StoreResult(JNIEnv *env, jobject result, const ResultFields &fields, const ScdResult &cut) {
    env->SetIntField(result, fields.frame_number, cut.FrameNumber);
    env->SetFloatField(result, fields.probability, cut.Probability);
    env->SetIntField(result, fields.duration, cut.Duration);
}

Scd *ToScd(jlong handle) { return reinterpret_cast<Scd *>(static_cast<intptr_t>(handle)); }

// Runs the detector on checked arguments and stores the result. The fields
// are written on every call; they read zero when nothing was reported.
jint DetectAndStore(JNIEnv *env, jlong handle, const uint8_t *pixels, jint stride,
                    jlong timestamp, jint width, jint height, jobject result,
                    const ResultFields &fields) {
    ScdResult cut{};
    const jint reported = ScdDetect(ToScd(handle), pixels, stride, timestamp, width, height, &cut);
    StoreResult(env, result, fields, cut);
    return reported;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_scdCreate(JNIEnv *,
                                                                                      jclass) {
    return static_cast<jlong>(reinterpret_cast<intptr_t>(ScdCreate()));
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_scdReset(JNIEnv *env,
                                                                                    jclass,
                                                                                    jlong handle) {
    if (CheckHandle(env, handle)) ScdReset(ToScd(handle));
}

JNIEXPORT void JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_scdDestroy(
    JNIEnv *env, jclass, jlong handle) {
    if (CheckHandle(env, handle)) ScdDestroy(ToScd(handle));
}

JNIEXPORT jint JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_scdDetect(
    JNIEnv *env, jclass, jlong handle, jbyteArray frame, jint stride, jlong timestamp, jint width,
    jint height, jobject result) {
    ResultFields fields;
    if (!CheckReferences(env, handle, frame, result) ||
        !CheckGeometry(env, stride, width, height, env->GetArrayLength(frame)) ||
        !FindResultFields(env, result, &fields))
        return 0;

    jbyte *const elements = env->GetByteArrayElements(frame, nullptr);
    if (!elements) return 0;  // the VM's OutOfMemoryError is pending
    const jint reported =
        DetectAndStore(env, handle, reinterpret_cast<const uint8_t *>(elements), stride, timestamp,
                       width, height, result, fields);
    // The detector only reads the samples: free without copying them back.
    env->ReleaseByteArrayElements(frame, elements, JNI_ABORT);
    return reported;
}

// Zero-copy variant for frames in native memory: the plane starts `position`
// bytes into the direct buffer.
JNIEXPORT jint JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_scdDetectDirect(
    JNIEnv *env, jclass, jlong handle, jobject frame, jint position, jint stride, jlong timestamp,
    jint width, jint height, jobject result) {
    if (!CheckReferences(env, handle, frame, result)) return 0;
    const uint8_t *const plane = DirectPlane(env, frame, position, stride, width, height);
    ResultFields fields;
    if (!plane || !FindResultFields(env, result, &fields)) return 0;
    return DetectAndStore(env, handle, plane, stride, timestamp, width, height, result, fields);
}

// The byte[] path of SceneChangeDetector: reads the array in place. Once the
// detector keeps a copy of this geometry, ScdDetect only runs the kernel
// (compare and overwrite the copy: bounded, no allocation, no call into the
// VM), so that call runs inside a critical region on the pinned array. A
// call that must allocate the copy (after create, reset or a geometry
// change) takes the copying element access instead.
JNIEXPORT jint JNICALL Java_com_quindel_scene_1change_1detection_NativeScd_detectInPlace(
    JNIEnv *env, jclass, jlong handle, jbyteArray frame, jint stride, jlong timestamp, jint width,
    jint height, jobject result) {
    ResultFields fields;
    if (!CheckReferences(env, handle, frame, result) ||
        !CheckGeometry(env, stride, width, height, env->GetArrayLength(frame)) ||
        !FindResultFields(env, result, &fields))
        return 0;
    Scd *const scd = ToScd(handle);
    ScdResult cut{};
    jint reported;
    if (Scd_KeepsCopyOf(scd, stride, width, height)) {
        void *const pinned = env->GetPrimitiveArrayCritical(frame, nullptr);
        if (!pinned) return 0;  // the VM's OutOfMemoryError is pending
        reported = ScdDetect(scd, static_cast<const uint8_t *>(pinned), stride, timestamp, width,
                             height, &cut);
        env->ReleasePrimitiveArrayCritical(frame, pinned, JNI_ABORT);
    } else {
        jbyte *const elements = env->GetByteArrayElements(frame, nullptr);
        if (!elements) return 0;
        reported = ScdDetect(scd, reinterpret_cast<const uint8_t *>(elements), stride, timestamp,
                             width, height, &cut);
        env->ReleaseByteArrayElements(frame, elements, JNI_ABORT);
    }
    StoreResult(env, result, fields, cut);
    return reported;
}

// Bytes a detector holds once it keeps a copy of a frame of this geometry
// (0 x 0: about what it holds before its first frame): its state and that
// copy. For com.quindel.scene_change_detection.NativeMemory, which counts
// them against its limit.
JNIEXPORT jlong JNICALL Java_com_quindel_scene_1change_1detection_NativeMemory_detectorBytes(
    JNIEnv *, jclass, jint stride, jint, jint height) {
    const int64_t copy = stride > 0 && height > 0 ? int64_t{stride} * height : 0;
    return static_cast<jlong>(sizeof(Scd) + copy);
}

}  // extern "C"
