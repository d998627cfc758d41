// HOLD.COM: "HOLD kb program.exe" takes kb kilobytes of conventional memory
// from DOS, runs the program with what is left and ends with its exit
// status, for the tests of the program's out-of-memory path.
#include "run_tail.inc"
        TOOL_START
        // The command tail: spaces, a number, spaces, the program's name.
        movw    $0x81, %si
        xorw    %ax, %ax
1:      movb    (%si), %cl
        cmpb    $' ', %cl
        jne     2f
        incw    %si
        jmp     1b
2:      movb    (%si), %cl
        subb    $'0', %cl
        cmpb    $9, %cl
        ja      3f
        movw    $10, %dx
        mulw    %dx
        movb    %cl, %dl
        xorb    %dh, %dh
        addw    %dx, %ax
        incw    %si
        jmp     2b
3:      movw    $6, %cx                 // kilobytes to paragraphs
        shlw    %cl, %ax
        movw    %ax, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      .Lfail
        RUN_NAME                        // the rest of the tail names the program
        movb    %bl, %al
        movb    $0x4C, %ah
        int     $0x21
.Lfail:
        movw    $0x4CFF, %ax
        int     $0x21

        EXEC_PARAMS
