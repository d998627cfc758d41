// OFF.COM: switches the emulator off from DOS, for the tests under a real
// DOS: "Shutdown" to Bochs's port 8900h, then QEMU's debug-exit port F4h.
        .code16
        .text
        .globl  _start
_start:
        movw    $0x8900, %dx
        movw    $text, %si
        movw    $8, %cx
1:      lodsb
        outb    %al, %dx
        loop    1b
        xorb    %al, %al
        outb    %al, $0xF4
        movw    $0x4C00, %ax            // neither: back to DOS
        int     $0x21
text:
        .ascii  "Shutdown"
