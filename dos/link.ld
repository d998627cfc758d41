/* NULVANE.EXE: an MZ header of our own, then the program image, loaded by
   DOS at the segment that becomes CS = DS = ES = SS. Code and the stacks
   sit in the first 64 KB (IP and SP are 16 bits); data beyond is reached
   through 32-bit offsets once start-up has raised the segment limits. */
OUTPUT_FORMAT(elf32-i386)  /* objcopy -O binary makes the file */
ENTRY(_start)
SECTIONS
{
  /* Never loaded: DOS reads it and loads what follows. */
  .mzheader 0xF0000 : AT(0) { KEEP(*(.mzheader)) }

  .text 0 : AT(32)
  {
    KEEP(*(.start))
    *(.text .text.*)
  }
  .stacks ALIGN(16) :
  {
    BYTE(0)
    . = ALIGN(16);
    /* The page-dumping test build reports how much of each was never
       touched: in DOSBox the timer's takes about 150 bytes, the main one
       about 1,800 (BIOS and DOS calls and the interrupts that come on top
       of them included). */
    timer_stack_bottom = .;
    . += 512;
    timer_stack_top = .;
    . += 3584;
    stack_top = .;
  }
  /* clang's real-mode code names a variable by a 16-bit address whenever
     no register takes part, so every variable lives in the first 64 KB:
     the small ones' zeros are part of the file. */
  .data ALIGN(16) :
  {
    EXCLUDE_FILE(*embedded_assets.o) *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    init_array_end = .;
    EXCLUDE_FILE(*present.o *logo_wave.o) *(.bss .bss.* COMMON)
    *(.bss._ZGV*)
    . = ALIGN(16);
  }
  low_end = .;
  ASSERT(low_end <= 0x10000, "code, stacks and variables must fit in the first 64 KB")

  /* Reached only through registers: anywhere in memory. */
  .assets ALIGN(16) : { *embedded_assets.o(.rodata .rodata.*) . = ALIGN(16); }
  image_end = .;
  .bss (NOLOAD) : { bss_start = .; *(.bss .bss.*) . = ALIGN(16); bss_end = .; }

  file_bytes = image_end + 32;
  mz_pages = (file_bytes + 511) / 512;
  mz_last_page_bytes = file_bytes % 512;
  /* All the program needs past its file, and no more: the rest of
     conventional memory stays with DOS for the frames and the pool. At
     least one paragraph: a least and a most of 0 would have DOS load the
     program high, in a block of all the memory there is. */
  mz_extra_paragraphs = MAX(1, (bss_end - image_end + 15) / 16);

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) }
}
