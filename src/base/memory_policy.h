// How the process's allocator treats memory it is given back. A song lives in
// chunks of 32 KiB, so opening one frees the last song's chunks and allocates
// as many again. By default glibc returns the top of its heap to the kernel
// as soon as 128 KiB of it are free, and each of those pages then costs a
// page fault when the next song is read: a third of the time of reading a
// large orchestral file, as measured. Up to 64 MiB of freed memory is kept
// instead. Setting this turns glibc's adaptive mmap threshold off, so the
// threshold is set to where the adaptation would take it (32 MiB): blocks
// below it come from the heap and are reused instead of faulted in anew.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

inline void keep_freed_memory() {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}
