// The one allocation helper for record buffers.
//
// Every record buffer of the library is allocated and freed here, with malloc, calloc, realloc and
// free underneath, because blocks the proxy hands over are freed the same way. Tests can make
// allocations fail on demand to reach the out-of-memory paths. Safe for concurrent use.
#ifndef NQSERVICE_COMMON_RECORD_ALLOC_H_
#define NQSERVICE_COMMON_RECORD_ALLOC_H_

#include <cstddef>

namespace NQService {

// Uninitialised block of `bytes` bytes, or null. A request of 0 bytes gives a valid unique block.
void* RecordAlloc(std::size_t bytes);
// Zero-filled block of `count` x `size` bytes, or null (also when the product overflows).
void* RecordAllocZero(std::size_t count, std::size_t size);
// Resizes `block` (which may be null); on failure returns null and leaves `block` untouched.
void* RecordRealloc(void* block, std::size_t bytes);
// Frees a block from these functions or from the proxy. Null is harmless.
void RecordFree(void* block);

// Test hooks. After `skip` more successful allocations, the next `count` allocations fail.
// RecordAllocFailNone() turns failing off again.
void RecordAllocFailAfter(int skip, int count = 1);
void RecordAllocFailNone();

}  // namespace NQService

#endif  // NQSERVICE_COMMON_RECORD_ALLOC_H_
