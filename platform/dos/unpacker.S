/* The unpacker at the head of every shipped .COM file. The file holds the
   program's linked image packed (tools/compack.py): DOS starts this code at
   100h, and it rebuilds the image at 100h and jumps to it with every
   register and flag as DOS left them (saved on DOS's stack first, given
   back at the end), so that the program starts as if DOS had loaded the
   image itself.

   It runs on any processor from the 8086 on (8086 instructions only;
   tools/comlayout.py checks), so that on an 8086 or 80286 the program's own
   processor check runs and refuses. It relies only on what DOS gives a
   .COM file: CS = DS = ES = SS = the PSP segment, IP = 100h, the memory top
   at PSP:0002h, and SP at the top of the memory DOS gave the program (or at
   FFFEh). Any other register, the direction flag and the memory above the
   file may hold anything. Its own area ends a stack reserve below the
   memory it checks for, so that SP at the top of that memory leaves room
   for its calls and for interrupts.

   The file, as the packer lays it out:
       100h  the head: memory check, then it moves the rest up and jumps there
             the program's memory refusal text, "$"-terminated
             the packed image (the payload)
             the decoder
   The head checks the memory it needs before it writes anything, moves the
   payload and the decoder up to where the packer computed that decoding in
   place never overwrites a payload byte not yet read, and jumps to the
   decoder, which writes the image from 100h up, turns the call targets back
   into relative ones and jumps to 100h. The packer fills in a word for each
   program at each Patch... symbol (its offset from UnpackerHead, or from
   Decoder for PatchStart).

   The payload is a bit stream interleaved with whole bytes:
       a literal run: gamma(length), then the bytes
       after a literal run, bit 0: a match at the last offset, gamma(length)
       after a match, bit 0: a literal run
       after either, bit 1: a match at a new offset: gamma(high + 1), then a
           byte: the low 7 bits and, in bit 0, the first bit of
           gamma(length - 1), whose other bits follow in the stream;
           offset = high * 128 + low + 1; gamma(256) instead ends the stream
   The first token is a literal run without a flag bit. gamma(v), v >= 1, is
   Elias's gamma code interlaced: for each bit of v after its leading 1, a
   1 then that bit; a 0 ends it. Bits are taken from the top of each byte. */

#undef i386
    .code16
    .arch i8086
    .text

    /* A placeholder the packer finds in each word it fills in; it does not
       fit a sign-extended byte, so every such operand is a full word. */
    PLACEHOLDER = 0x1234

    .globl UnpackerHead
UnpackerHead:
    pushf
    push %ax
    push %cx
    push %dx
    push %si
    push %di
    push %bp
    cld
    /* The word at PSP:0002h is the segment after the memory DOS gave the
       program; what the unpacker writes ends below PatchNeed paragraphs from
       the PSP on. */
    mov %cs, %ax
    add $PLACEHOLDER, %ax
    .globl PatchNeed
    PatchNeed = . - 2 - UnpackerHead
    jc no_memory            /* past the top of the address space */
    cmp 2, %ax
    jbe enough_memory
no_memory:
    mov $MemoryText, %dx
    mov $0x09, %ah          /* DOS: write a $-terminated text */
    int $0x21
    int $0x20               /* DOS: end the program, exit code 0 */

enough_memory:
    /* Payload and decoder move up as one block, from the end down, since the
       two places overlap. */
    mov $PLACEHOLDER, %si
    .globl PatchSourceLast
    PatchSourceLast = . - 2 - UnpackerHead
    mov $PLACEHOLDER, %di
    .globl PatchTargetLast
    PatchTargetLast = . - 2 - UnpackerHead
    mov $PLACEHOLDER, %cx
    .globl PatchLength
    PatchLength = . - 2 - UnpackerHead
    std
    rep movsb
    cld
    lea 1(%di), %si         /* the payload's first byte */
    mov $0x100, %di         /* where the image goes */
    mov $0x80, %al          /* the bit buffer, empty */
    .byte 0xE9              /* jmp near to the decoder's new place */
    .word PLACEHOLDER
    .globl PatchDecoder
    PatchDecoder = . - 2 - UnpackerHead

/* The packer puts the program's memory refusal text here, and the payload
   after it. */
    .globl MemoryText
MemoryText:

/* The decoder: position-independent code (relative jumps and calls only;
   the packer fills in its last jump, to 100h, for the place it runs at).
   SI: the next payload byte; DI: the next image byte; AL: the bit buffer,
   its bits still to be taken followed by a 1 (80h: empty); BP: the offset of
   the last match; CX: lengths and values. */
    .globl Decoder
Decoder:
literal_run:
    call gamma
    rep movsb
    call next_bit
    jc new_offset
    call gamma              /* a match at the last offset */
copy:
    push %si
    mov %di, %si
    sub %bp, %si
    rep movsb               /* byte by byte: a match may overlap its copy */
    pop %si
    call next_bit
    jnc literal_run
new_offset:
    call gamma              /* the offset's high bits + 1, or 256 at the end */
    dec %ch
    jz unfilter
    dec %cx                 /* CL = the high bits (CX was at least 1) */
    mov %cl, %ch
    mov (%si), %cl          /* the low 7 bits, then the length's first bit */
    inc %si
    shr $1, %cx
    inc %cx
    mov %cx, %bp
    mov $1, %cx
    call gamma_carry
    inc %cx
    jmp copy

/* CX = the next gamma-coded value; from gamma_carry, with CX = 1 and its
   first bit in CF. */
gamma:
    mov $1, %cx
gamma_bit:
    call next_bit
gamma_carry:
    jnc got_bit             /* its end: CX is the value */
    call next_bit
    rcl $1, %cx
    jmp gamma_bit

/* CF = the next bit of the stream. */
next_bit:
    add %al, %al
    jnz got_bit
    lodsb
    adc %al, %al            /* its top bit to CF, the end mark into bit 0 */
got_bit:
    ret

/* The packer turned the target of each 66h E8h (a call with a 32-bit
   displacement) into the target's address, so that calls of one routine
   read the same wherever they are; turned back here in the same scan: each
   66h found before the image's last 5 bytes, if E8h follows, has its 4
   bytes after the E8h made relative to the next instruction again. */
unfilter:
    lea -0x105(%di), %cx    /* the image is longer than 5 bytes */
    mov $0x100, %di
find_prefix:
    mov $0x66, %al
    repne scasb
    jne done
    cmpb $0xE8, (%di)
    jne find_prefix
    lea 5(%di), %dx         /* the next instruction */
    sub %dx, 1(%di)
    sbbw $0, 3(%di)
    add $5, %di
    sub $5, %cx
    jg find_prefix
done:
    pop %bp
    pop %di
    pop %si
    pop %dx
    pop %cx
    pop %ax
    popf
    .byte 0xE9              /* jmp near to 100h */
    .word PLACEHOLDER
    .globl PatchStart
    PatchStart = . - 2 - Decoder
    .globl DecoderEnd
DecoderEnd:

    .section .note.GNU-stack, "", @progbits
