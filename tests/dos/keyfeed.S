/* KEYFEED: a resident key injector for the DOSBox runs.

   The programs under test end with a key pause that first discards every
   waiting keystroke and then waits for a new one, so a key stuffed before
   the program starts never ends the pause. KEYFEED stays resident on the
   timer tick (INT 1Ch, chained) and, every INTERVAL ticks, puts one Enter
   keystroke into the BIOS keyboard buffer when that buffer is empty, as a
   person pressing Enter every so often would.

   Usage: KEYFEED [n]   n = ticks between keystrokes, 1 to 255 (default 4;
   one tick is 54.9 ms). */

#undef i386
    .code16
    .arch i386
    .section .startup, "ax"
    .globl _start

BIOS_DATA_SEGMENT  = 0x40
KBD_HEAD           = 0x1A   /* offset of the next key to read */
KBD_TAIL           = 0x1C   /* offset where the next key goes */
KBD_BUFFER_START   = 0x80   /* word: first byte of the buffer */
KBD_BUFFER_END     = 0x82   /* word: one past its last byte */
KEY_ENTER          = 0x1C0D /* scan code 1Ch, character 0Dh */
TIMER_TICK_VECTOR  = 0x1C
DEFAULT_INTERVAL   = 4
DOS_PRINT          = 0x09
DOS_SET_VECTOR     = 0x25
DOS_KEEP_RESIDENT  = 0x31
DOS_GET_VECTOR     = 0x35
DOS_FREE_BLOCK     = 0x49
PSP_ENVIRONMENT    = 0x2C
PSP_TAIL_LENGTH    = 0x80
PSP_TAIL           = 0x81

_start:
    jmp install

previous_handler:
    .word 0, 0              /* offset, segment of the chained INT 1Ch */
interval:
    .byte DEFAULT_INTERVAL
countdown:
    .byte DEFAULT_INTERVAL

/* Runs on every timer tick with interrupts off and keeps every register;
   the IRET of the chained handler puts the flags back. */
tick_handler:
    decb %cs:countdown
    jnz chain
    push %ax
    push %bx
    push %ds
    movb %cs:interval, %al
    movb %al, %cs:countdown
    mov $BIOS_DATA_SEGMENT, %ax
    mov %ax, %ds
    mov KBD_TAIL, %bx
    cmp KBD_HEAD, %bx
    jne done                /* a key is still waiting: add none */
    movw $KEY_ENTER, (%bx)
    add $2, %bx
    cmp KBD_BUFFER_END, %bx
    jb store_tail
    mov KBD_BUFFER_START, %bx   /* the buffer is a ring */
store_tail:
    mov %bx, KBD_TAIL
done:
    pop %ds
    pop %bx
    pop %ax
chain:
    ljmp *%cs:previous_handler

/* Everything from here on is released when the program stays resident. */
install:
    call read_interval
    mov $(DOS_GET_VECTOR << 8 | TIMER_TICK_VECTOR), %ax
    int $0x21
    mov %bx, previous_handler
    mov %es, previous_handler + 2
    push %cs
    pop %es
    mov $tick_handler, %dx
    mov $(DOS_SET_VECTOR << 8 | TIMER_TICK_VECTOR), %ax
    int $0x21
    mov $installed, %dx
    mov $DOS_PRINT, %ah
    int $0x21
    /* The environment is not needed while resident. */
    mov PSP_ENVIRONMENT, %es
    mov $DOS_FREE_BLOCK, %ah
    int $0x21
    /* Keep the PSP and the code up to `install`, in paragraphs. */
    mov $install + 15, %dx
    shr $4, %dx
    mov $(DOS_KEEP_RESIDENT << 8), %ax
    int $0x21

/* Reads an optional decimal tick count from the command tail into
   `interval` and `countdown`; 0 or a value above 255 keeps the default. */
read_interval:
    mov $PSP_TAIL, %si
    movzbw PSP_TAIL_LENGTH, %cx
    xor %bx, %bx
next_char:
    jcxz got_number
    lodsb
    dec %cx
    cmp $' ', %al
    je next_char
    sub $'0', %al
    cmp $9, %al
    ja got_number
    imul $10, %bx, %bx
    movzbw %al, %ax
    add %ax, %bx
    cmp $255, %bx
    jbe next_char
    ret                     /* above 255: the default stays */
got_number:
    test %bx, %bx
    jz keep_default
    mov %bl, interval
    mov %bl, countdown
keep_default:
    ret

installed:
    .ascii "KEYFEED: Enter every few timer ticks.\r\n$"
