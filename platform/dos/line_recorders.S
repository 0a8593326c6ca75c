/* Interrupt handlers that record which hardware interrupt lines fired.
   Each one sets its line's bit in LinesFired, masks its line at the
   interrupt controller, so that a level-triggered line (Micro Channel)
   cannot interrupt again while the UART still holds it, and ends the
   interrupt with a specific EOI (for IRQ 8-15 on the slave and, for the
   cascade line IRQ 2, on the master). They keep every register and the
   flags, and reach their data through CS: a hardware interrupt arrives
   whatever DS holds. Only 8086 instructions: they may run on whatever the
   interrupted code left.

   Entry n is at LineRecorders + LINE_RECORDER_SIZE * (n - FIRST_RECORDED_LINE). */

    .code16
    .arch i8086
    .section .text.line_recorders, "ax"
    .globl LineRecorders

    .set PIC_MASTER_COMMAND, 0x20
    .set PIC_MASTER_DATA, 0x21
    .set PIC_SLAVE_COMMAND, 0xA0
    .set PIC_SLAVE_DATA, 0xA1
    .set SPECIFIC_EOI, 0x60         /* OCW2: specific end of interrupt, level in bits 2-0 */
    .set CASCADE_LINE, 2

/* 6 bytes each: AH = the OCW2 that ends this line, AL = its mask bit. */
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

LineRecorders:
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

/* Bit n: IRQ n's recorder ran since TakeLinesFired last cleared it. */
    .section .bss.line_recorders, "aw", @nobits
    .balign 2
    .globl LinesFired
LinesFired:
    .skip 2

    .section .note.GNU-stack, "", @progbits
