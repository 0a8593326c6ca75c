/* A DOS .COM file: one segment, loaded at offset 100h after the PSP. The
   build links an ELF file and writes its loaded sections out flat; .bss and
   the stack follow the image and are not in the file; the entry code zeroes
   .bss. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(2);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    .stack (NOLOAD) : {
        . = ALIGN(16);
        . += 2048;
        __stack_top = .;
    }
    /* What the program needs from its PSP on, in paragraphs: the entry code
       refuses to run in less. */
    __paragraphs_needed = (__stack_top + 15) / 16;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
ASSERT(__stack_top <= 0xFFF0, "the program, its data and its stack must fit one 64 KB segment")
