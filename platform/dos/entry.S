/* Entry code of every program. DOS starts a .COM with CS = DS = ES = SS =
   the PSP segment and IP = 100h. */

#undef i386
    .code16
    .section .startup, "ax"
    .globl _start

/* Until the processor is known to be an 80386 or later, only 8086
   instructions may run. */
    .arch i8086
_start:
    pushf
    pop %dx                 /* the flags as DOS left them */
    mov %dx, %ax
    and $0x0FFF, %ax        /* try to clear bits 12-15 */
    push %ax
    popf
    pushf
    pop %ax
    and $0xF000, %ax
    cmp $0xF000, %ax
    je not_386              /* 8086/8088: bits 12-15 always read 1 */
    mov %dx, %ax
    or $0xF000, %ax         /* try to set bits 12-15 */
    push %ax
    popf
    pushf
    pop %ax
    push %dx
    popf
    test $0xF000, %ax
    jnz EntryOn386          /* 80286 in real mode: bits 12-15 always read 0 */
not_386:
    mov $need_386, %dx
    mov $0x09, %ah          /* DOS: write a $-terminated text */
    int $0x21
    mov $0x4C00, %ax        /* DOS: end the process, exit code 0 */
    int $0x21

    .arch i386
    .globl EntryOn386
EntryOn386:
    /* The data segment is the code segment; the stack moves into our own
       2048 bytes after .bss, with interrupts off while SS:SP changes. */
    cli
    mov %cs, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    mov $__stack_top, %sp
    sti
    movzwl %sp, %esp        /* compiled code addresses the stack through ESP */
    cld
    mov $__bss_start, %di
    mov $__bss_end, %cx
    sub %di, %cx
    xor %al, %al
    rep stosb
    calll ComMain           /* never returns */
    mov $0x4C00, %ax
    int $0x21

/* The Ctrl-Break (INT 1Bh) and Ctrl-C (INT 23h) guard: it touches no
   register and no flag. An IRET from INT 23h tells DOS to go on with the
   interrupted call instead of ending the program. */
    .globl BreakGuardHandler
BreakGuardHandler:
    iret

    .section .rodata
need_386:
    .ascii "This program requires an 80386 or later processor.\r\n$"

    .section .note.GNU-stack, "", @progbits
