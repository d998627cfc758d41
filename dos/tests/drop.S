// DROP.COM: "DROP program.exe" runs the program with interrupt 8 hooked by
// a handler that, twice a second, does what a disk cache's BIOS block move
// or a driver's moment in protected mode may do behind a program's back:
// it loads DS, ES, FS, GS and SS with 64 KB limits in protected mode and
// goes back to real mode with their segment values restored, so that the
// interrupted program's 4 GB "unreal" limits are gone. Ends with the
// program's exit status. For the test on Bochs, which enforces real-mode
// limits.
#include "run_tail.inc"
        TOOL_START
        xorl    %eax, %eax              // the GDT's linear address
        movw    %cs, %ax
        shll    $4, %eax
        addl    $gdt, %eax
        movl    %eax, gdt_pointer + 2
        movw    $0x3508, %ax
        int     $0x21
        movw    %bx, chain
        movw    %es, chain + 2
        movw    $0x2508, %ax
        movw    $drop, %dx
        int     $0x21
        RUN_TAIL                        // the command tail names the program
        pushw   %bx
        movw    $0x2508, %ax
        lds     %cs:chain, %dx
        int     $0x21
        popw    %ax
        movb    $0x4C, %ah
        int     $0x21

drop:
        incw    %cs:ticks
        testw   $7, %cs:ticks           // every eighth tick
        jnz     1f
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ds, %bx
        movw    %es, %cx
        movw    %fs, %dx
        movw    %gs, %si
        movw    %ss, %di
        lgdtl   %cs:gdt_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    $8, %bp
        movw    %bp, %ds
        movw    %bp, %es
        movw    %bp, %fs
        movw    %bp, %gs
        movw    %bp, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     3f
3:      movw    %di, %ss
        movw    %si, %gs
        movw    %dx, %fs
        movw    %cx, %es
        movw    %bx, %ds
        incw    %cs:drops
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
1:      ljmpw   *%cs:chain

        .p2align 3
gdt:
        .quad   0
        // Data: base 0, limit 64 KB in bytes, present, writable: the limits
        // real mode starts with.
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x00, 0x00
gdt_pointer:
        .word   15
        .long   0
chain:
        .word   0, 0
ticks:
        .word   0
drops:
        .word   0
        EXEC_PARAMS
