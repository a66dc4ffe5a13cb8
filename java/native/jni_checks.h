// Argument checks shared by the JNI entry points. Everything here has
// internal linkage: libscd.so and libscd_analysis.so each carry their own
// copy, and neither exports it.
#ifndef SCD_JNI_CHECKS_H
#define SCD_JNI_CHECKS_H

#include <jni.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// Leaves `class_name` pending with a printf-style message. Returns false so
// that checks can `return Throw(...)`.
__attribute__((format(printf, 3, 4))) inline bool Throw(JNIEnv *env, const char *class_name,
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
inline bool CheckHandle(JNIEnv *env, jlong handle, const char *what = "detector") {
    return handle != 0 ||
           Throw(env, "java/lang/IllegalStateException", "%s handle is 0", what);
}

// 0 <= width <= stride, height >= 0 and stride * height <= available bytes,
// in 64 bits so that no product wraps into range.
inline bool CheckGeometry(JNIEnv *env, jint stride, jint width, jint height, int64_t available) {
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

// The plane `position` bytes into a direct buffer, checked against its
// capacity; null with IllegalArgumentException pending otherwise.
inline const uint8_t *DirectPlane(JNIEnv *env, jobject buffer, jint position, jint stride,
                                  jint width, jint height) {
    auto *const base = static_cast<const uint8_t *>(env->GetDirectBufferAddress(buffer));
    const int64_t capacity = env->GetDirectBufferCapacity(buffer);
    const char *const iae = "java/lang/IllegalArgumentException";
    if (!base || capacity < 0) {
        Throw(env, iae, "frame is not a direct buffer");
        return nullptr;
    }
    if (position < 0 || position > capacity) {
        Throw(env, iae, "position %" PRId32 " is outside the buffer's capacity %" PRId64, position,
              capacity);
        return nullptr;
    }
    if (!CheckGeometry(env, stride, width, height, capacity - position)) return nullptr;
    return base + position;
}

}  // namespace

#endif  // SCD_JNI_CHECKS_H
