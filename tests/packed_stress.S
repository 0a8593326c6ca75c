/* A program that only ends, with data that takes the unpacker where the
   programs' images do not: literal runs of thousands of bytes, a run of
   zeros far longer than any match tried one length at a time, a match at
   nearly the farthest offset the coding has, 66h E8h where the call filter
   must and must not turn the 4 bytes after it, and one at the last place it
   may. The build packs it as it packs the programs (PACKTEST.COM);
   tests/binary_mode_test.cpp runs it. */

#undef i386
    .code16
    .section .startup, "ax"
    .globl _start, EntryOn386, BreakGuardHandler
_start:
EntryOn386:
    mov $far_block, %si     /* keeps the data in the link */
    mov $0x4C00, %ax
    int $0x21
BreakGuardHandler:
    iret

    .section .rodata
need_memory:
    .ascii "Not enough memory to run this program.\r\n$"

/* Bytes from a linear congruential generator: nothing in them repeats. */
    .macro NOISE seed, count
    .set noise, \seed
    .rept \count
    .set noise, (noise * 1103515245 + 12345) & 0x7FFFFFFF
    .byte (noise >> 16) & 0xFF
    .endr
    .endm

far_block:
    NOISE 1, 2048
    .fill 3000, 1, 0
    NOISE 2, 4000
    .rept 50
    .byte 0x66, 0xE8, 0x01, 0x02, 0x03, 0x04
    .endr
    .byte 0x66, 0x66, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF    /* a prefix before the prefix */
    .byte 0x66, 0xE8, 0x66, 0xE8, 0x10, 0x20, 0x66    /* 66h E8h inside the 4 bytes */
    .byte 0xE8, 0x00, 0x00, 0x00, 0x80
    /* The block again, 32635 bytes after it: the farthest offset is 32640. */
    .fill 32635 - (. - far_block), 1, 0x90
    NOISE 1, 2048
    NOISE 3, 300
    .byte 0x66, 0xE8, 0x78, 0x56, 0x34, 0x12    /* the last place a 66h counts */

    .section .note.GNU-stack, "", @progbits
