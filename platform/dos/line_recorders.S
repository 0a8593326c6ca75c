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
    .globl _Z10WatchLinest, _Z12UnwatchLinesv, LinesFired   /* WatchLines(uint16_t), UnwatchLines() */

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
/* Called from the compiled code (32-bit call, the argument in EAX, EBX,
   ESI, EDI and EBP kept; DS = ES = CS). The work is done by the 16-bit
   halves alone, so the upper halves stay as they were.

   void WatchLines(uint16_t lines): for each line of `lines` (bit n = IRQ n,
   3 to 15), from the lowest: its vector is read (AH=35h) and kept, and its
   recorder is put in (AH=25h). */
_Z10WatchLinest:
    push %bx
    push %si
    push %di
    mov %ax, WatchedLines
    mov $recorders, %dx
    xor %di, %di                    /* the kept vector's slot */
    mov $VECTOR_IRQ0 + FIRST_LINE, %si
    mov $FIRST_LINE, %cl
1:  mov WatchedLines, %bx
    shr %cl, %bx
    test $1, %bl
    jz 2f
    mov %si, %ax
    mov $DOS_GET_VECTOR, %ah
    push %es
    int $0x21
    mov %bx, KeptVectors(%di)
    mov %es, KeptVectors + 2(%di)
    pop %es
    mov %si, %ax
    mov $DOS_SET_VECTOR, %ah
    int $0x21
2:  add $4, %di
    add $RECORDER_SIZE, %dx
    call next_vector
    jbe 1b
    pop %di
    pop %si
    pop %bx
    retl

/* void UnwatchLines(): the vectors WatchLines replaced are put back
   (AH=25h), from the lowest line. */
_Z12UnwatchLinesv:
    push %bx
    push %si
    push %di
    xor %di, %di
    mov $VECTOR_IRQ0 + FIRST_LINE, %si
    mov $FIRST_LINE, %cl
1:  mov WatchedLines, %bx
    shr %cl, %bx
    test $1, %bl
    jz 2f
    mov %si, %ax
    mov $DOS_SET_VECTOR, %ah
    push %ds
    lds KeptVectors(%di), %dx
    int $0x21
    pop %ds
2:  add $4, %di
    call next_vector
    jbe 1b
    pop %di
    pop %si
    pop %bx
    retl

/* The next line: CL + 1, its vector in SI; below or equal when CL is still
   a recorded line. Keeps DX. */
next_vector:
    inc %si
    cmp $VECTOR_IRQ0 + 8, %si
    jne 3f
    mov $VECTOR_IRQ8, %si
3:  inc %cx
    cmp $FIRST_LINE + LINES - 1, %cl
    ret

    .section .bss.line_recorders, "aw", @nobits
    .balign 2
/* Bit n: IRQ n's recorder ran since the compiled code last cleared it. */
LinesFired:
    .skip 2
WatchedLines:
    .skip 2
KeptVectors:
    .skip 4 * LINES

    .section .note.GNU-stack, "", @progbits
