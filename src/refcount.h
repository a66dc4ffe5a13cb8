/* Reference-counted heap blocks with an optional finaliser.
 *
 * A block is one allocation: a small header followed by the payload. Callers
 * only ever hold the payload pointer. Counting is not atomic; a block shared
 * between threads needs an outside lock. */
#ifndef SCD_REFCOUNT_H
#define SCD_REFCOUNT_H

#include <stdint.h>

#include "scd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called once with the payload pointer just before the block is freed. */
typedef void (*RefDestroyFn)(void *payload);

/* Allocates a zero-filled block with `size` payload bytes and a count of 1.
 * Returns the payload pointer, or NULL when memory runs out or the size is
 * too large to allocate. */
SCD_API void *AllocSize(uint64_t size, RefDestroyFn destroy);

/* Adds one reference. */
SCD_API void Incref(void *payload);

/* Drops one reference; the last one runs the finaliser (if any) and frees the
 * block once it returns. The finaliser runs once, whatever references to
 * the block it takes or drops itself. */
SCD_API void Decref(void *payload);

#ifdef __cplusplus
}
#endif

#endif /* SCD_REFCOUNT_H */
