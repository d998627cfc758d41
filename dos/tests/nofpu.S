// NOFPU.COM: "NOFPU program.exe" runs the program with CR0.EM set, as a
// BIOS that found no coprocessor leaves it: every x87 instruction then
// raises exception 7, whose real-mode vector (an IRET, here) returns to
// the same instruction. Clears EM again afterwards and ends with the
// program's exit status. Real mode only.
#include "run_tail.inc"
        TOOL_START
        xorw    %ax, %ax                // interrupt 7: an IRET of ours
        movw    %ax, %es
        movl    %es:(7 * 4), %eax
        movl    %eax, chain
        movw    $ignore, %es:(7 * 4)
        movw    %cs, %es:(7 * 4 + 2)
        movl    %cr0, %eax
        orb     $4, %al                 // EM
        movl    %eax, %cr0
        RUN_TAIL                        // the command tail names the program
        movl    %cr0, %eax
        andb    $0xFB, %al
        movl    %eax, %cr0
        xorw    %ax, %ax
        movw    %ax, %es
        movl    chain, %eax
        movl    %eax, %es:(7 * 4)
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21

ignore:
        iret

        .p2align 2
chain:
        .word   0, 0
        EXEC_PARAMS
