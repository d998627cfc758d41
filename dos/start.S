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
        jmp     .Lvirtual_8086          // near: an 8086's own jump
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
        call    .Lbase_and_gdt
        // "Unreal" mode: a moment in protected mode loads 4 GB limits into
        // DS, ES, FS, GS and SS; back in real mode the segment values are
        // ours again but the limits stay, so 32-bit offsets reach all
        // memory. SS too: the compiler uses EBP as a general register, and
        // an address based on EBP or ESP goes through SS, so the frames and
        // the pool are read through SS as well as DS. The descriptor's B
        // bit is clear, so pushes, pops and interrupts still use SP.
        xorw    %ax, %ax
        movw    %ax, %fs                // FS reaches the BIOS data area
        movw    %ax, %gs
        movw    %cs, %ax
        movw    %ax, %es
        calll   RestoreLimits
        sti
.Lready:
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

// image_base, the GDT's address in gdt_pointer and data_segment from CS.
.Lbase_and_gdt:
        xorl    %eax, %eax
        movw    %cs, %ax
        movw    %ax, data_segment
        shll    $4, %eax
        movl    %eax, image_base
        addl    $gdt, %eax
        movl    %eax, gdt_pointer + 2
        ret

// void RestoreLimits(): the 4 GB limits into DS, ES, FS, GS and SS again,
// their segment values kept. With interrupts and the NMI masked for the
// moment in protected mode: an NMI handler there would run through the
// real-mode vector table as if it were an IDT. Real mode only.
        .globl  RestoreLimits
RestoreLimits:
        pushfl
        pushal
        cli
        movb    $0x80, %al              // NMI off (bit 7 of the CMOS index)
        outb    %al, $0x70
        movw    %ds, %bx
        movw    %es, %cx
        movw    %fs, %dx
        movw    %gs, %si
        movw    %ss, %di
        lgdtl   %cs:gdt_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %bp
        movw    %bp, %ds
        movw    %bp, %es
        movw    %bp, %fs
        movw    %bp, %gs
        movw    %bp, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %di, %ss
        movw    %si, %gs
        movw    %dx, %fs
        movw    %cx, %es
        movw    %bx, %ds
        movb    $0x0D, %al              // NMI on again, the usual index
        outb    %al, $0x70
        popal
        popfl
        retl

// In virtual-8086 mode (EMM386, JEMM386, a DOS box) there is no unreal
// mode: the 4 GB limits come from a DPMI host, as its client. It needs a
// 386, which virtual-8086 mode already says this is.
.Lvirtual_8086:
        movl    $stack_top, %esp
        call    .Lbase_and_gdt
        movw    $0x1687, %ax            // DPMI host: its entry and needs
        int     $0x2F
        testw   %ax, %ax
        jnz     .Lno_host
        movw    %di, dpmi_entry
        movw    %es, dpmi_entry + 2
        andb    $1, %bl                 // 32-bit clients supported
        movb    %bl, dpmi_32
        testw   %si, %si
        jz      1f
        movw    %si, %bx                // the host's own data, from DOS
        movb    $0x48, %ah
        int     $0x21
        jc      .Lno_host_memory
        movw    %ax, %es
1:      movzbw  dpmi_32, %ax
        lcallw  *dpmi_entry
        jc      .Lhost_refused
        // Protected mode: CS, DS and SS are selectors with our segment's
        // base and 64 KB limits, ES the PSP's.
        movw    %ds, data_segment
        movw    %ds, %bx
        call    .Lfour_gb
        jc      .Lhost_no_limits
        movw    %ss, %bx
        movw    %ds, %ax
        cmpw    %ax, %bx
        je      2f
        call    .Lfour_gb
        jc      .Lhost_no_limits
2:      xorw    %ax, %ax                // a selector for linear 0, for FS
        movw    $1, %cx
        int     $0x31
        jc      .Lhost_no_limits
        movw    %ax, zero_selector
        movw    %ax, %bx
        movw    $0x0007, %ax            // base 0
        xorw    %cx, %cx
        xorw    %dx, %dx
        int     $0x31
        jc      .Lhost_no_limits
        call    .Lfour_gb
        jc      .Lhost_no_limits
        movw    %ds, %ax
        movw    %ax, %es
        movw    zero_selector, %ax
        movw    %ax, %fs
        movw    %ax, %gs
        movb    $1, cpu_mode
        jmp     .Lready

// Selector BX's limit to 4 GB (DPMI 0008h); carry when refused.
.Lfour_gb:
        movw    $0x0008, %ax
        movw    $0xFFFF, %cx
        movw    %cx, %dx
        int     $0x31
        ret

.Lno_host:
        mov     $.Lv86_text, %dx
        mov     $0x4C02, %bx
        jmp     .Lsay_and_exit
.Lno_host_memory:
        mov     $.Lhost_memory_text, %dx
        mov     $0x4C02, %bx
        jmp     .Lsay_and_exit
.Lhost_refused:
        mov     $.Lhost_refused_text, %dx
        mov     $0x4C02, %bx
        jmp     .Lsay_and_exit
// Already a client: the line through the host's real-mode call.
.Lhost_no_limits:
        movw    %ds, %ax
        movw    %ax, %es
        movb    $1, cpu_mode
        pushl   $.Lhost_limits_text
        calll   HostRefusedLimits

.Lno386_text:
        .ascii  "needs an 80386 or later\r\n$"
.Lv86_text:
        .ascii  "cannot run in virtual-8086 mode without a DPMI host: load one (such as HDPMI32 -r) or start DOS without EMM386\r\n$"
.Lhost_memory_text:
        .ascii  "not enough memory to start the DPMI host\r\n$"
.Lhost_refused_text:
        .ascii  "the DPMI host refused to take the program as its client\r\n$"
.Lhost_limits_text:
        .asciz  "the DPMI host refused the program 4 GB segment limits"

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
// How the program got its limits: 0 unreal mode, 1 a DPMI client.
        .globl  cpu_mode, dpmi_32, data_segment, zero_selector
cpu_mode:
        .byte   0
dpmi_32:                                // 1: a 32-bit client
        .byte   0
// Our data's segment (real mode) or selector (protected mode), for
// handlers that start with only CS known; and a selector for linear 0.
data_segment:
        .word   0
zero_selector:
        .word   0
dpmi_entry:
        .word   0, 0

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
        movw    %cs:data_segment, %ds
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

// ---------------------------------------------------------------------------
// Interrupt 8 for a DPMI client: the same tick from the host's protected-
// mode interrupt, on the host's locked stack at first, then on to the
// handler that was there before (a 16:16 pointer for a 16-bit client,
// 16:32 for a 32-bit one, whose frames the host made 32 bits wide).
// CS is not writable here: the saved stack goes through DS.
        .globl  TimerEntryProtected
TimerEntryProtected:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs:data_segment, %ds
        movw    %ss, .Lsaved_ss_protected
        movl    %esp, .Lsaved_esp_protected
        movw    %ds, %ax
        movw    %ax, %es
        movw    %ax, %ss
        movl    $timer_stack_top, %esp
        movw    %cs:zero_selector, %ax
        movw    %ax, %fs
        cld
        calll   TimerTick
        lssl    .Lsaved_esp_protected, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cmpb    $0, %cs:dpmi_32
        jne     1f
        ljmpw   *%cs:TimerChainProtected
1:      ljmpl   *%cs:TimerChainProtected

        .globl  TimerChainProtected
        .p2align 2
TimerChainProtected:                    // offset (16 or 32 bits), selector
        .long   0
        .word   0
        .word   0
.Lsaved_esp_protected:
        .long   0
.Lsaved_ss_protected:
        .word   0

// ---------------------------------------------------------------------------
// Interrupts 0Dh and 0Ch in real mode: IRQ 5 and IRQ 4, and also where a
// general-protection or stack fault lands, which an access past a 64 KB
// limit raises once something (a disk cache's BIOS block move, an XMS
// move, a driver's own moment in protected mode) has left our segments
// with real-mode limits again. The interrupt controller tells the two
// apart: a hardware interrupt is in service, a fault is not. A fault gets
// the 4 GB limits back and returns to the access, which runs again; the
// same instruction faulting twice within a timer tick is some other
// fault, passed on to the handler that was there before.
        .globl  GuardEntry13, GuardEntry12, GuardChain13, GuardChain12
GuardEntry13:
        pushw   %bx
        movb    $0x20, %bl              // IRQ 5's bit
        jmp     .Lguard
GuardEntry12:
        pushw   %bx
        movb    $0x10, %bl              // IRQ 4's bit
.Lguard:
        pushw   %ax
        pushw   %bp
        movw    %sp, %bp
        movb    $0x0B, %al              // next read of 20h: in service
        outb    %al, $0x20
        inb     $0x20, %al
        movb    %al, %ah
        movb    $0x0A, %al              // back to the request register
        outb    %al, $0x20
        testb   %bl, %ah
        jnz     .Lguard_chain
        pushw   %ds
        xorw    %ax, %ax
        movw    %ax, %ds
        movw    0x46C, %ax              // the BIOS's tick count
        popw    %ds
        cmpw    %cs:.Lguard_tick, %ax
        movw    %ax, %cs:.Lguard_tick
        jne     1f
        movw    6(%bp), %ax             // the faulting IP and CS
        cmpw    %cs:.Lguard_ip, %ax
        jne     1f
        movw    8(%bp), %ax
        cmpw    %cs:.Lguard_cs, %ax
        jne     1f
        movw    $0xFFFF, %cs:.Lguard_ip // twice in a tick: not a lost limit
        jmp     .Lguard_chain
1:      movw    6(%bp), %ax
        movw    %ax, %cs:.Lguard_ip
        movw    8(%bp), %ax
        movw    %ax, %cs:.Lguard_cs
        incw    %cs:guard_restores
        popw    %bp
        popw    %ax
        popw    %bx
        calll   RestoreLimits
        iret
.Lguard_chain:
        cmpb    $0x20, %bl
        popw    %bp
        popw    %ax
        popw    %bx
        jne     2f
        ljmpw   *%cs:GuardChain13
2:      ljmpw   *%cs:GuardChain12

        .p2align 2
GuardChain13:
        .word   0, 0
GuardChain12:
        .word   0, 0
.Lguard_ip:
        .word   0xFFFF
.Lguard_cs:
        .word   0
.Lguard_tick:
        .word   0
        .globl  guard_restores
guard_restores:                         // how often the limits came back
        .word   0
