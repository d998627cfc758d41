// NOFPU.COM: "NOFPU program.exe" runs the program with CR0.EM set, as a
// BIOS that found no coprocessor leaves it: every x87 instruction then
// raises exception 7, whose real-mode vector (an IRET, here) returns to
// the same instruction. Clears EM again afterwards and ends with the
// program's exit status. Real mode only.
        .code16
        .text
        .globl  _start
_start:
        movw    $stack_top, %sp
        movb    $0x4A, %ah              // keep 4 KB of our own block
        movw    $0x100, %bx
        int     $0x21
        xorw    %ax, %ax                // interrupt 7: an IRET of ours
        movw    %ax, %es
        movl    %es:(7 * 4), %eax
        movl    %eax, chain
        movw    $ignore, %es:(7 * 4)
        movw    %cs, %es:(7 * 4 + 2)
        movl    %cr0, %eax
        orb     $4, %al                 // EM
        movl    %eax, %cr0
        // The command tail: spaces, then the program's name up to the CR.
        movw    $0x81, %si
1:      cmpb    $' ', (%si)
        jne     2f
        incw    %si
        jmp     1b
2:      movw    %si, %dx
        movw    %si, %di
3:      cmpb    $0x0D, (%di)
        je      4f
        incw    %di
        jmp     3b
4:      movb    $0, (%di)
        movw    %cs, %ax
        movw    %ax, params + 4
        movw    %ax, params + 8
        movw    %ax, params + 12
        movw    %ax, %es
        movw    $params, %bx
        movw    $0x4B00, %ax
        int     $0x21
        movw    %cs, %ax                // DOS keeps only CS:IP across EXEC
        movw    %ax, %ds
        movw    %ax, %ss
        movw    $stack_top, %sp
        movb    $0xFF, %bl
        jc      5f
        movb    $0x4D, %ah
        int     $0x21
        movb    %al, %bl
5:      movl    %cr0, %eax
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
params:
        .word   0                       // the environment: ours
        .word   tail, 0
        .word   0x5C, 0
        .word   0x6C, 0
tail:
        .byte   0, 0x0D
        .p2align 1
        .skip   512
stack_top:
