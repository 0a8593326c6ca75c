/* Interrupt handlers that record which hardware interrupt lines fired, and
   the calls that put them into the vector table and take them out again.

   Each recorder sets its line's bit in LinesFired, masks its line at the
   interrupt controller, so that a level-triggered line (Micro Channel)
   cannot interrupt again while the UART still holds it, and ends the
   interrupt with a specific EOI (for IRQ 8-15 on the slave and, for the
   cascade line IRQ 2, on the master). A recorder keeps every register and
   the flags, and reaches its data through CS: a hardware interrupt arrives
   whatever DS holds. Only 8086 instructions: a recorder may interrupt
   anything. */

#undef i386
    .code16
    .arch i8086
    .section .text.line_recorders, "ax"
    /* WatchLines(uint16_t), UnwatchLines(), OpenLines(uint16_t) */
    .globl _Z10WatchLinest, _Z12UnwatchLinesv, _Z9OpenLinest, LinesFired

    .set PIC_MASTER_COMMAND, 0x20
    .set PIC_MASTER_DATA, 0x21
    .set PIC_SLAVE_COMMAND, 0xA0
    .set PIC_SLAVE_DATA, 0xA1
    .set SPECIFIC_EOI, 0x60         /* OCW2: specific end of interrupt, level in bits 2-0 */
    .set CASCADE_LINE, 2
    .set FIRST_LINE, 3              /* recorders exist for IRQ 3 to 15 */
    .set LINES, 13
    .set VECTOR_IRQ0, 0x08          /* the vectors the BIOS gives IRQ 0-7 */
    .set VECTOR_IRQ8, 0x70          /* and IRQ 8-15 */
    .set DOS_SET_VECTOR, 0x25
    .set DOS_GET_VECTOR, 0x35

/* 6 bytes each, IRQ 3 first: AH = the OCW2 that ends this line, AL = its
   mask bit. */
.macro MASTER line
    push %ax
    mov $((SPECIFIC_EOI + \line) << 8) | (1 << \line), %ax
    jmp master_line
.endm
.macro SLAVE line
    push %ax
    mov $((SPECIFIC_EOI + \line - 8) << 8) | (1 << (\line - 8)), %ax
    jmp slave_line
.endm
    .set RECORDER_SIZE, 6

recorders:
    MASTER 3
    MASTER 4
    MASTER 5
    MASTER 6
    MASTER 7
    SLAVE 8
    SLAVE 9
    SLAVE 10
    SLAVE 11
    SLAVE 12
    SLAVE 13
    SLAVE 14
    SLAVE 15

master_line:
    orb %al, %cs:LinesFired
    push %bx
    mov %ax, %bx
    in $PIC_MASTER_DATA, %al
    or %bl, %al
    out %al, $PIC_MASTER_DATA
    mov %bh, %al
    out %al, $PIC_MASTER_COMMAND
    pop %bx
    pop %ax
    iret

slave_line:
    orb %al, %cs:LinesFired + 1
    push %bx
    mov %ax, %bx
    in $PIC_SLAVE_DATA, %al
    or %bl, %al
    out %al, $PIC_SLAVE_DATA
    mov %bh, %al
    out %al, $PIC_SLAVE_COMMAND
    mov $SPECIFIC_EOI + CASCADE_LINE, %al
    out %al, $PIC_MASTER_COMMAND
    pop %bx
    pop %ax
    iret

    .arch i386
/* Called from the compiled code (32-bit call, the argument in EAX; EBX, ESI,
   EDI and EBP kept; DS = ES = CS). The work is done by the 16-bit halves
   alone, so the upper halves stay as they were.

   uint16_t WatchLines(uint16_t candidates): the mask registers are read and
   kept (the slave's only when `candidates` has lines of it); the lines of
   `candidates` that are masked are the watched lines, given back; for each,
   from the lowest, its vector is read (AH=35h) and kept, and its recorder is
   put in (AH=25h).
   void UnwatchLines(): the vectors WatchLines replaced are put back
   (AH=25h), from the lowest line. */
_Z10WatchLinest:
    mov %ax, %dx
    in $PIC_MASTER_DATA, %al
    mov %dh, SlaveMaskKept
    test %dh, %dh
    jz 1f
    mov %al, %ah
    in $PIC_SLAVE_DATA, %al
    xchg %al, %ah
1:  mov %ax, KeptMasks
    and %dx, %ax
    mov %ax, WatchedLines
    mov $watch_line, %cx
    jmp each_line
_Z12UnwatchLinesv:
    mov $unwatch_line, %cx

/* Calls CX for each watched line, from the lowest, with BP = its vector,
   DX = its recorder and DI = the slot its vector is kept in. */
each_line:
    push %bx
    push %si
    push %di
    push %bp
    mov WatchedLines, %si
    mov $KeptVectors, %di
    mov $recorders, %dx
    mov $VECTOR_IRQ0 + FIRST_LINE, %bp
    mov $FIRST_LINE, %bx
1:  bt %bx, %si
    jnc 2f
    call *%cx
2:  add $4, %di
    add $RECORDER_SIZE, %dx
    inc %bp
    cmp $VECTOR_IRQ0 + 8, %bp
    jne 3f
    mov $VECTOR_IRQ8, %bp
3:  inc %bx
    cmp $FIRST_LINE + LINES, %bl
    jne 1b
    pop %bp
    pop %di
    pop %si
    pop %bx
    mov WatchedLines, %ax
    retl

watch_line:
    mov %bp, %ax
    mov $DOS_GET_VECTOR, %ah
    push %bx
    push %es
    int $0x21
    mov %bx, (%di)
    mov %es, 2(%di)
    pop %es
    pop %bx
    mov %bp, %ax
    mov $DOS_SET_VECTOR, %ah
    int $0x21
    ret

unwatch_line:
    mov %bp, %ax
    mov $DOS_SET_VECTOR, %ah
    push %ds
    push %dx
    lds (%di), %dx
    int $0x21
    pop %dx
    pop %ds
    ret

/* void OpenLines(uint16_t lines): with interrupts off, the mask registers
   as WatchLines kept them, with the lines of `lines` unmasked (the slave's
   only when WatchLines read it); then interrupts on. */
_Z9OpenLinest:
    not %ax
    and KeptMasks, %ax
    cli
    out %al, $PIC_MASTER_DATA
    cmpb $0, SlaveMaskKept
    je 1f
    mov %ah, %al
    out %al, $PIC_SLAVE_DATA
1:  sti
    retl

    .section .bss.line_recorders, "aw", @nobits
    .balign 2
/* Bit n: IRQ n's recorder ran since the compiled code last cleared it. */
LinesFired:
    .skip 2
WatchedLines:
    .skip 2
KeptMasks:                          /* the master's in the low byte */
    .skip 2
SlaveMaskKept:                      /* not 0: the slave's was read */
    .skip 1
KeptVectors:
    .skip 4 * LINES

    .section .note.GNU-stack, "", @progbits
