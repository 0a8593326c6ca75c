// The few library routines the compiler may call on its own.
#include <stddef.h>

extern "C" {

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    // rep stosb stores AL count times, so only the low byte of value counts. The instruction
    // advances d, so the original pointer is returned.
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    // When d is below s, bytes are copied from the front; otherwise they are copied from the back.
    // Either way, overlapping source bytes are read before they are overwritten.
    if (d < s) {
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        for (size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        // Bytes compare as unsigned: 01h against FFh gives -254.
        if (x[i] != y[i]) return x[i] - y[i];
    }
    return 0;
}
}
