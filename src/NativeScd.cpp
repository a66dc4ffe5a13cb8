// JNI entry points of com.quindel.scene_change_detection.NativeScd. The VM
// finds them by name; nothing is registered or cached. Every argument that
// could make the detector touch memory outside the Java frame is checked
// first: a bad call throws and returns 0 without touching the detector.
#include <jni.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "scd.h"

namespace {

// Leaves `class_name` pending with a printf-style message. Returns false so
// that checks can `return Throw(...)`.
__attribute__((format(printf, 3, 4))) bool Throw(JNIEnv *env, const char *class_name,
                                                 const char *format, ...) {
    char message[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const jclass cls = env->FindClass(class_name);
    if (cls) env->ThrowNew(cls, message);  // else FindClass left its own error
    return false;
}

// 0 is the one handle that can be told apart from a live one.
bool CheckHandle(JNIEnv *env, jlong handle) {
    return handle != 0 || Throw(env, "java/lang/IllegalStateException", "detector handle is 0");
}

// A handle and non-null frame and result objects.
bool CheckReferences(JNIEnv *env, jlong handle, jobject frame, jobject result) {
    if (!CheckHandle(env, handle)) return false;
    if (!frame) return Throw(env, "java/lang/NullPointerException", "frame is null");
    if (!result) return Throw(env, "java/lang/NullPointerException", "result is null");
    return true;
}

// 0 <= width <= stride, height >= 0 and stride * height <= available bytes,
// in 64 bits so that no product wraps into range.
bool CheckGeometry(JNIEnv *env, jint stride, jint width, jint height, int64_t available) {
    const char *const iae = "java/lang/IllegalArgumentException";
    if (width < 0) return Throw(env, iae, "width %" PRId32 " is negative", width);
    if (width > stride)
        return Throw(env, iae, "width %" PRId32 " exceeds stride %" PRId32, width, stride);
    if (height < 0) return Throw(env, iae, "height %" PRId32 " is negative", height);
    const int64_t needed = int64_t{stride} * height;
    if (needed > available)
        return Throw(env, iae,
                     "stride %" PRId32 " x height %" PRId32 " = %" PRId64
                     " bytes exceeds the %" PRId64 " bytes available",
                     stride, height, needed, available);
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

Scd *ToScd(jlong handle) { return reinterpret_cast<Scd *>(static_cast<intptr_t>(handle)); }

// Runs the detector on checked arguments and stores the result. The fields
// are written on every call; they read zero when nothing was reported.
jint DetectAndStore(JNIEnv *env, jlong handle, const uint8_t *pixels, jint stride,
                    jlong timestamp, jint width, jint height, jobject result,
                    const ResultFields &fields) {
    ScdResult cut{};
    const jint reported = ScdDetect(ToScd(handle), pixels, stride, timestamp, width, height, &cut);
    env->SetIntField(result, fields.frame_number, cut.FrameNumber);
    env->SetFloatField(result, fields.probability, cut.Probability);
    env->SetIntField(result, fields.duration, cut.Duration);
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
    auto *const base = static_cast<uint8_t *>(env->GetDirectBufferAddress(frame));
    const int64_t capacity = env->GetDirectBufferCapacity(frame);
    const char *const iae = "java/lang/IllegalArgumentException";
    if (!base || capacity < 0) {
        Throw(env, iae, "frame is not a direct buffer");
        return 0;
    }
    if (position < 0 || position > capacity) {
        Throw(env, iae, "position %" PRId32 " is outside the buffer's capacity %" PRId64, position,
              capacity);
        return 0;
    }
    ResultFields fields;
    if (!CheckGeometry(env, stride, width, height, capacity - position) ||
        !FindResultFields(env, result, &fields))
        return 0;
    return DetectAndStore(env, handle, base + position, stride, timestamp, width, height, result,
                          fields);
}

}  // extern "C"
