// Start-up, the BIOS/DOS call gate and the timer interrupt's entry: the
// only assembly of the DOS program. Everything else is C++ compiled for
// real mode with 32-bit operands.

        .code16

// ---------------------------------------------------------------------------
// The MZ header. No relocations: start-up points every segment register at
// the load segment itself.
        .section .mzheader, "a"
        .ascii  "MZ"
        .word   mz_last_page_bytes      // bytes in the last 512-byte page
        .word   mz_pages                // 512-byte pages in the file
        .word   0                       // relocation entries
        .word   2                       // header size in paragraphs
        .word   mz_extra_paragraphs     // least memory past the file
        .word   mz_extra_paragraphs     // most: keep the rest free for us to ask
        .word   0                       // SS, relative to the load segment
        .word   stack_top               // SP
        .word   0                       // checksum
        .word   _start                  // IP
        .word   0                       // CS, relative to the load segment
        .word   0x1C                    // relocation table offset
        .word   0                       // overlay number
        .word   0, 0

// ---------------------------------------------------------------------------
        .section .start, "ax"
// The refusals, ahead of the entry so that the checks below reach them by
// short jumps: an 8086 or 80286 has no conditional jump but the short one
// (0F 8x is a 386's), and would never get to say what it lacks.
.Lv86:
        mov     $.Lv86_text, %dx
        mov     $0x4C02, %bx
        jmp     .Lsay_and_exit
.Lno386:
        mov     $.Lno386_text, %dx
        mov     $0x4C01, %bx
.Lsay_and_exit:
        mov     $0x09, %ah
        int     $0x21
        mov     %bx, %ax
        int     $0x21

        .globl  _start
_start:
        // Until the processor is known to be a 286, only 8086 instructions;
        // until it is known to be a 386, only a 286's in real mode (the
        // build checks the code up to cpu_is_286 and cpu_is_386).
        push    %cs
        pop     %ds
        // An 8086 keeps FLAGS bits 12-15 set, a 286 in real mode keeps them
        // clear; a 386 lets them be changed.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lno386
cpu_is_286:
        // Under EMM386 or a Windows DOS box the processor is in
        // virtual-8086 mode, where the switch below is not allowed. Asked
        // before the test of FLAGS, which a virtual-8086 monitor may answer
        // in its own way (IOPL cannot be changed there).
        smsw    %ax
        test    $1, %al
        jnz     .Lv86
        or      $0xF000, %cx
        push    %cx
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jz      .Lno386
        and     $0x0FFF, %cx
        push    %cx
        popf
cpu_is_386:

        cli
        movl    $stack_top, %esp        // SS is the load segment already
        xorl    %eax, %eax
        movw    %cs, %ax
        shll    $4, %eax
        movl    %eax, image_base
        addl    $gdt, %eax
        movl    %eax, gdt_pointer + 2
        // "Unreal" mode: a moment in protected mode loads 4 GB limits into
        // DS, ES, FS, GS and SS; back in real mode the segment values are
        // ours again but the limits stay, so 32-bit offsets reach all
        // memory. SS too: the compiler uses EBP as a general register, and
        // an address based on EBP or ESP goes through SS, so the frames and
        // the pool are read through SS as well as DS. The descriptor's B
        // bit is clear, so pushes, pops and interrupts still use SP.
        lgdtl   gdt_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %cs, %ax
        movw    %ax, %ss
        movw    %ax, %ds
        movw    %ax, %es
        xorw    %ax, %ax
        movw    %ax, %fs                // FS reaches the BIOS data area
        movw    %ax, %gs
        sti
        cld

        // DOS does not clear the memory past the file.
        movl    $bss_start, %edi
        movl    $bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)

        movl    $init_array_start, %esi
3:      cmpl    $init_array_end, %esi
        jae     4f
        calll   *(%esi)
        addl    $4, %esi
        jmp     3b
4:      calll   DosMain
        movb    $0x4C, %ah
        int     $0x21

.Lno386_text:
        .ascii  "needs an 80386 or later\r\n$"
.Lv86_text:
        .ascii  "cannot run in virtual-8086 mode: start DOS without EMM386 or a DOS box\r\n$"

        .p2align 3
gdt:
        .quad   0
        // Flat data: base 0, limit 4 GB in pages, present, writable.
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x8F, 0x00
gdt_pointer:
        .word   15
        .long   0
        .globl  image_base
image_base:
        .long   0

// ---------------------------------------------------------------------------
// void CallInterrupt(uint32_t vector, TRegisters* regs): loads the
// registers, runs `int vector`, stores the registers back. Everything the
// BIOS or DOS might change is saved around the call.
        .globl  CallInterrupt
CallInterrupt:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movb    24(%esp), %al
        movb    %al, .Lvector           // the immediate of the int below
        jmp     1f                      // a 386 prefetches: flush it
1:      movl    28(%esp), %ebp
        pushl   %ebp
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        pushw   26(%ebp)
        pushw   24(%ebp)
        popw    %ds
        popw    %es
        .byte   0xCD                    // int imm8
.Lvector:
        .byte   0
        pushfl
        pushw   %ds
        pushw   %es
        pushl   %eax
        movw    %cs, %ax
        movw    %ax, %ds
        popl    %eax
        movl    8(%esp), %ebp
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %ecx, 8(%ebp)
        movl    %edx, 12(%ebp)
        movl    %esi, 16(%ebp)
        movl    %edi, 20(%ebp)
        movw    2(%esp), %ax
        movw    %ax, 24(%ebp)
        movw    0(%esp), %ax
        movw    %ax, 26(%ebp)
        movl    4(%esp), %eax
        movl    %eax, 28(%ebp)
        addl    $12, %esp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// ---------------------------------------------------------------------------
// Interrupt 8, the timer: the music's tick, then on to the BIOS's handler,
// which counts the tick and acknowledges the interrupt. It may interrupt
// DOS or the BIOS on their own stacks, so C++ runs on a stack of ours.
        .globl  TimerEntry
TimerEntry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cs:.Lsaved_ss
        movl    %esp, %cs:.Lsaved_esp
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $timer_stack_top, %esp
        xorw    %ax, %ax
        movw    %ax, %fs
        cld
        calll   TimerTick
        movw    %cs:.Lsaved_ss, %ss
        movl    %cs:.Lsaved_esp, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        ljmp    *%cs:TimerChain

        .globl  IgnoreBreak
IgnoreBreak:
        iret

        .globl  TimerChain
        .p2align 2
TimerChain:                             // the BIOS's handler, offset:segment
        .word   0, 0
.Lsaved_esp:
        .long   0
.Lsaved_ss:
        .word   0
