/* Entry code of every program. DOS starts a .COM with CS = DS = ES = SS =
   the PSP segment and IP = 100h. Three checks come before anything else,
   each ending the program with a one-line message and no other effect:
   the processor, the DOS version, the memory DOS gave the program. The
   refusals use only calls that DOS 1 has: AH=09h to write, INT 20h to end
   (with CS at the PSP, as it is in a .COM). */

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
refuse:
    mov $0x09, %ah          /* DOS: write a $-terminated text */
    int $0x21
    int $0x20               /* DOS: end the program, exit code 0 */

    .arch i386
    .globl EntryOn386
EntryOn386:
    /* Handle-based DOS calls (write, exit) need DOS 2; DOS 1 does not know
       function 30h and answers AL = 0. */
    mov $0x3000, %ax
    int $0x21
    cmp $2, %al
    jae dos_2
    mov $need_dos_2, %dx
    jmp refuse
dos_2:
    /* The word at PSP:0002 is the segment after the memory DOS gave us; the
       image, .bss and the stack need __paragraphs_needed from the PSP on. */
    mov %cs, %ax
    add $__paragraphs_needed, %ax
    jc short_of_memory      /* past the top of the address space */
    cmp %cs:2, %ax
    jbe enough_memory
short_of_memory:
    mov $need_memory, %dx
    jmp refuse
enough_memory:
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
need_dos_2:
    .ascii "This program requires DOS 2.0 or later.\r\n$"
need_memory:
    .ascii "Not enough memory to run this program.\r\n$"

    .section .note.GNU-stack, "", @progbits
