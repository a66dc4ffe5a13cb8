// The native side of ScdJavaBench: ScdDetect called from C++ in a loop over
// the same frames the Java paths use, so that the JNI paths can be compared
// with the plain native call in the same process. Links its own copy of the
// detector (internal archive, hidden symbols); exports only this function.
#include <jni.h>

#include <chrono>
#include <cstdint>

#include "scd.h"

extern "C" JNIEXPORT jlong JNICALL Java_ScdJavaBench_nativeLoop(JNIEnv *env, jclass,
                                                                jobject frames, jint count,
                                                                jint stride, jint width,
                                                                jint height, jint calls) {
    const auto *base = static_cast<const uint8_t *>(env->GetDirectBufferAddress(frames));
    if (!base || count <= 0 || env->GetDirectBufferCapacity(frames) < int64_t{count} * stride * height)
        return -1;
    const int64_t bytes = int64_t{stride} * height;
    Scd *scd = ScdCreate();
    if (!scd) return -1;
    ScdResult out{};
    int64_t k = 0;
    // The first calls make the kept copy; the timed ones reuse it.
    for (; k < 2; ++k) ScdDetect(scd, base + (k % count) * bytes, stride, k * 40000, width, height, &out);
    const auto start = std::chrono::steady_clock::now();
    for (jint i = 0; i < calls; ++i, ++k)
        ScdDetect(scd, base + (k % count) * bytes, stride, k * 40000, width, height, &out);
    const auto stop = std::chrono::steady_clock::now();
    ScdDestroy(scd);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}
