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

// What runs once, before DosMain's start-up is done, lives in .startup,
// which link.ld lays over the bottom of the main stack: start-up never
// reaches that deep, and once it is done the bytes are cleared
// (ClearStartUpCode) and the show has the whole stack.
        .section .startup, "ax"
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
        jmp     .Lvcpi
.Lrefuse_v86:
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
        .ascii  "cannot run in virtual-8086 mode without VCPI or DPMI: load a DPMI host (such as HDPMI32 -r) or start DOS without EMM386\r\n$"
.Lhost_memory_text:
        .ascii  "not enough memory to enter protected mode\r\n$"
.Lhost_refused_text:
        .ascii  "the DPMI host refused to take the program as its client\r\n$"
.Lhost_limits_text:
        .asciz  "the DPMI host refused the program 4 GB segment limits"

        .section .start, "ax"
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
// How the program got its limits: 0 unreal mode, 1 a DPMI client, 2 a
// VCPI client.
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

// ---------------------------------------------------------------------------
// A VCPI client: under EMM386, JEMM386 or JEMMEX without a DPMI host. The
// memory manager lends us protected mode at ring 0 with its paging (its
// first page table, copied for us) and our own descriptor tables; we go
// back to virtual-8086 mode for every BIOS and DOS call and for every
// hardware interrupt but the timer's, which plays the music here first.
// Selectors: 08h-18h the manager's, 20h our code, 28h our data (4 GB,
// 16-bit stack), 30h linear 0 (4 GB), 38h our TSS, 40h our data with a
// 32-bit stack, for the manager's switch back, 48h the IDT's stubs (in
// the block taken from DOS).
        .section .startup, "ax"
.Lvcpi:
        xorw    %ax, %ax
        movw    %ax, %es
        movl    %es:(0x67 * 4), %eax    // no handler at all: no EMM
        testl   %eax, %eax
        jz      .Lrefuse_v86
        movw    $0xDE00, %ax            // VCPI present?
        int     $0x67
        testb   %ah, %ah
        jnz     .Lrefuse_v86
        // 16.25 KB from DOS: a page directory and a page table,
        // page-aligned, then the IDT, the TSS and the IDT's stubs. Taken on
        // this path alone, so that real mode carries none of it.
        movw    $0x410, %bx
        movb    $0x48, %ah
        int     $0x21
        jc      .Lno_host_memory
        movzwl  %ax, %eax
        shll    $4, %eax
        addl    $0xFFF, %eax
        andl    $0xFFFFF000, %eax
        movl    %eax, .Lvcpi_directory
        shrl    $4, %eax
        movw    %ax, %es
        xorw    %di, %di
        movw    $0x1440, %cx            // both pages, the IDT and TSS zeroed
        xorw    %ax, %ax
        rep stosw
        movw    %es, %ax                // the page table: the manager's first
        addw    $0x100, %ax
        movw    %ax, %es
        xorw    %di, %di
        movw    $gdt_vcpi + 8, %si      // and its three descriptors
        movw    $0xDE01, %ax
        int     $0x67
        testb   %ah, %ah
        jnz     .Lrefuse_v86
        movl    %ebx, .Lvcpi_far        // its entry for the way back
        movl    .Lvcpi_directory, %ecx
        shrl    $12, %ecx
        incw    %cx
        movw    $0xDE06, %ax            // the page table's physical address
        int     $0x67
        testb   %ah, %ah
        jnz     .Lrefuse_v86
        orl     $7, %edx
        movw    %es, %ax
        subw    $0x100, %ax
        movw    %ax, %es
        movl    %edx, %es:0             // the directory's first entry
        movl    .Lvcpi_directory, %ecx
        shrl    $12, %ecx
        movw    $0xDE06, %ax
        int     $0x67
        testb   %ah, %ah
        jnz     .Lrefuse_v86
        movl    %edx, .Lvcpi_switch     // CR3
        movw    $0xDE0A, %ax            // where the interrupt controllers point
        int     $0x67
        movb    %bl, .Lvcpi_master
        movb    %cl, .Lvcpi_slave
        // Our descriptors: the bases are our segment's, the TSS's.
        movl    image_base, %eax
        movw    $gdt_vcpi + 0x20, %di
        call    .Lset_base
        movw    $gdt_vcpi + 0x28, %di
        call    .Lset_base
        movw    $gdt_vcpi + 0x40, %di
        call    .Lset_base
        movl    .Lvcpi_directory, %eax  // the TSS past the IDT
        addl    $0x2000 + 256 * 8, %eax
        movw    $gdt_vcpi + 0x38, %di
        call    .Lset_base
        movl    .Lvcpi_directory, %eax  // the stubs past the TSS
        addl    $0x2000 + 0x880, %eax
        movw    $gdt_vcpi + 0x48, %di
        call    .Lset_base
        movl    image_base, %eax
        addl    $gdt_vcpi, %eax
        movl    %eax, .Lvcpi_gdtr + 2
        movl    .Lvcpi_directory, %eax  // the IDT past the page table
        addl    $0x2000, %eax
        movl    %eax, .Lvcpi_idtr + 2
        movl    image_base, %eax
        addl    $.Lvcpi_gdtr, %eax
        movl    %eax, .Lvcpi_switch + 4
        movl    image_base, %eax
        addl    $.Lvcpi_idtr, %eax
        movl    %eax, .Lvcpi_switch + 8
        movl    image_base, %eax
        addl    $.Lvcpi_switch, %eax
        movl    %eax, .Lvcpi_switch_linear
        movw    %cs, .Lvcpi_segment
        // Every vector to a stub of its own: 286 interrupt gates into the
        // stubs' segment (48h), where vector N's stub, 8 bytes at 8 * N,
        // pushes N and jumps on to .Lvcpi_vector in our code.
        movl    .Lvcpi_idtr + 2, %eax
        shrl    $4, %eax
        movw    %ax, %es
        xorw    %di, %di
        xorw    %ax, %ax
        movw    $256, %cx
1:      movw    %di, %es:(%di)
        movw    $0x48, %es:2(%di)
        movw    $0x8600, %es:4(%di)
        movb    $0x68, %es:0x880(%di)   // push $N
        movw    %ax, %es:0x881(%di)
        movb    $0xEA, %es:0x883(%di)   // jmp far 20h:.Lvcpi_vector
        movw    $.Lvcpi_vector, %es:0x884(%di)
        movw    $0x20, %es:0x886(%di)
        incw    %ax
        addw    $8, %di
        loop    1b
        cli
        movw    $0xDE0C, %ax
        movl    .Lvcpi_switch_linear, %esi
        int     $0x67                   // on at .Lvcpi_protected

// EAX into the base of the descriptor at DS:DI.
.Lset_base:
        movw    %ax, 2(%di)
        rorl    $16, %eax
        movb    %al, 4(%di)
        movb    %ah, 7(%di)
        rorl    $16, %eax
        ret

        .section .start, "ax"
// Protected mode, interrupts off, from start-up or back from a call in
// virtual-8086 mode.
.Lvcpi_protected:
        movw    $0x28, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    $0x30, %ax
        movw    %ax, %fs
        movw    %ax, %gs
        clts                            // the x87 ours, whatever task ran
        cmpb    $0, .Lvcpi_running
        je      1f
        lssl    .Lpm_esp, %esp
        ret
1:      movb    $1, .Lvcpi_running
        movw    $0x28, %ax
        movw    %ax, %ss
        movl    $stack_top, %esp
        movw    $0x28, data_segment
        movw    $0x30, zero_selector
        movb    $2, cpu_mode
        sti
        jmp     .Lready

// To virtual-8086 mode at our segment's DX, interrupts off, DS ours; back
// here once the code there has switched back. Every register but the
// segment registers may change.
.Lto_v86:
        movl    %esp, .Lpm_esp
        movw    %ss, .Lpm_ss
        movl    %esp, %ebx
        subl    $0x40, %ebx             // the stack there: below this frame
        movw    $0x40, %ax
        movw    %ax, %ss                // the same stack, 32 bits wide
        movzwl  .Lvcpi_segment, %eax
        pushl   $0                      // GS
        pushl   $0                      // FS
        pushl   %eax                    // DS
        pushl   %eax                    // ES
        pushl   %eax                    // SS
        pushl   %ebx                    // ESP
        pushl   $0x00020002             // EFLAGS: VM, interrupts off
        pushl   %eax                    // CS
        movzwl  %dx, %edx
        pushl   %edx                    // EIP
        movw    $0x30, %ax              // the manager reads through DS: flat
        movw    %ax, %ds
        movw    $0xDE0C, %ax
        lcalll  *%cs:.Lvcpi_far

// In virtual-8086 mode: the interrupt asked for, then back.
.Lv86_reflect:
        .byte   0xCD
.Lv86_reflect_vector:
        .byte   0
        jmp     .Lv86_back
// A BIOS or DOS call with the registers in vcpi_block (as TRegisters).
.Lv86_call:
        movl    vcpi_block + 0, %eax
        movl    vcpi_block + 4, %ebx
        movl    vcpi_block + 8, %ecx
        movl    vcpi_block + 12, %edx
        movl    vcpi_block + 16, %esi
        movl    vcpi_block + 20, %edi
        pushw   vcpi_block + 24
        pushw   vcpi_block + 26
        popw    %es
        popw    %ds
        .byte   0xCD
.Lv86_call_vector:
        .byte   0
        pushfl
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        movl    %eax, vcpi_block + 0
        movl    %ebx, vcpi_block + 4
        movl    %ecx, vcpi_block + 8
        movl    %edx, vcpi_block + 12
        movl    %esi, vcpi_block + 16
        movl    %edi, vcpi_block + 20
        popw    vcpi_block + 26
        popw    vcpi_block + 24
        popl    vcpi_block + 28
.Lv86_back:
        cli
        // The manager loads TR from our GDT each time, which the processor
        // refuses for a TSS marked busy: mark it available again.
        andb    $0xFD, %cs:gdt_vcpi + 0x38 + 5
        movw    $0xDE0C, %ax
        movl    %cs:.Lvcpi_switch_linear, %esi
        int     $0x67

// void VcpiCall(uint32_t vector): the service `vector` in virtual-8086
// mode with the registers in vcpi_block, which it leaves there.
        .globl  VcpiCall
VcpiCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushfl
        movb    32(%esp), %al
        cli
        movb    %al, .Lv86_call_vector
        movw    $.Lv86_call, %dx
        call    .Lto_v86
        popfl
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

// Every vector of our IDT: from its stub, which pushed the vector. The interrupt controllers' vectors are hardware interrupts
// when the controller has one in service (the master's share vectors
// with the processor's exceptions); the timer's plays the music, then all
// go to their real-mode handlers. Anything else is a fault.
.Lvcpi_vector:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    $0x28, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    $0x30, %ax
        movw    %ax, %fs
        movw    %ax, %gs
        movw    %sp, %bp
        movw    40(%bp), %ax            // the vector, from its stub
        movb    %al, %cl
        subb    .Lvcpi_master, %cl
        cmpb    $8, %cl
        jb      .Lvcpi_master_irq
        movb    %al, %cl
        subb    .Lvcpi_slave, %cl
        cmpb    $8, %cl
        jb      .Lvcpi_slave_irq
        cmpb    $2, %al                 // the NMI: the BIOS's
        movb    $2, %bl
        je      .Lvcpi_reflect
        jmp     .Lvcpi_fault
.Lvcpi_master_irq:
        movb    $0x0B, %al              // in service?
        outb    %al, $0x20
        inb     $0x20, %al
        movb    %al, %ah
        movb    $0x0A, %al
        outb    %al, $0x20
        movb    $1, %al
        shlb    %cl, %al
        testb   %al, %ah
        jnz     1f
        cmpb    $7, %cl                 // IRQ 7 not in service: spurious
        je      .Lvcpi_done
        movw    40(%bp), %ax
        cmpb    $0x20, %al              // an exception's vector: a fault
        jb      .Lvcpi_fault
1:      movb    %cl, %bl
        addb    $8, %bl                 // its real-mode vector
        testb   %cl, %cl
        jz      .Lvcpi_timer
        jmp     .Lvcpi_reflect
.Lvcpi_slave_irq:
        movb    %cl, %bl
        addb    $0x70, %bl
.Lvcpi_reflect:
        movb    %bl, .Lv86_reflect_vector
        movw    $.Lv86_reflect, %dx
        call    .Lto_v86
.Lvcpi_done:
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp                 // the stub's vector
        iret
.Lvcpi_timer:
        movl    %esp, .Lvcpi_timer_esp
        movw    %ss, .Lvcpi_timer_ss
        movw    $0x28, %ax
        movw    %ax, %ss
        movl    $timer_stack_top, %esp
        cld
        calll   TimerTick
        movb    $8, .Lv86_reflect_vector
        movw    $.Lv86_reflect, %dx
        call    .Lto_v86
        lssl    .Lvcpi_timer_esp, %esp
        jmp     .Lvcpi_done
.Lvcpi_fault:
        movzbl  %al, %eax
        pushl   %eax
        calll   VcpiFault

        .p2align 3
gdt_vcpi:
        .quad   0
        .quad   0, 0, 0                 // the manager's three
        .word   0xFFFF, 0               // 20h: our code, 64 KB, 16-bit
        .byte   0, 0x9A, 0x00, 0
        .word   0xFFFF, 0               // 28h: our data, 4 GB, 16-bit stack
        .byte   0, 0x92, 0x8F, 0
        .word   0xFFFF, 0               // 30h: linear 0, 4 GB
        .byte   0, 0x92, 0x8F, 0
        .word   0x67, 0                 // 38h: our TSS
        .byte   0, 0x89, 0x00, 0
        .word   0xFFFF, 0               // 40h: our data, 32-bit stack
        .byte   0, 0x92, 0xCF, 0
        .word   0x7FF, 0                // 48h: the IDT's stubs, 16-bit
        .byte   0, 0x9A, 0x00, 0
.Lvcpi_gdtr:
        .word   10 * 8 - 1
        .long   0
.Lvcpi_idtr:
        .word   256 * 8 - 1
        .long   0
        .p2align 2
// DE0Ch's switch to protected mode: CR3, the GDTR's and IDTR's linear
// addresses, LDTR, TR, and where to go.
.Lvcpi_switch:
        .long   0, 0, 0
        .word   0, 0x38
        .long   .Lvcpi_protected
        .word   0x20
.Lvcpi_switch_linear:
        .long   0
.Lvcpi_far:                             // the manager's entry, selector 08h
        .long   0
        .word   0x08
.Lvcpi_directory:
        .long   0
.Lpm_esp:
        .long   0
.Lpm_ss:
        .word   0
.Lvcpi_timer_esp:
        .long   0
.Lvcpi_timer_ss:
        .word   0
.Lvcpi_segment:
        .word   0
.Lvcpi_master:
        .byte   8
.Lvcpi_slave:
        .byte   0x70
.Lvcpi_running:
        .byte   0
        .p2align 2
        .globl  vcpi_block
vcpi_block:                             // as TRegisters
        .skip   32
