/* The layout orvane-elf-to-pe turns into a PE image: linked at 0 (addresses
   are RVAs), the headers' page left free, code, read-only data and writable
   data each starting a page (the PE section alignment), the dynamic linker's
   tables last, since the converter drops them once it has read the relative
   relocations. PHDRS gives the load segments by hand: without it, lld's
   default headers would sit in the first page. */
ENTRY(efi_main)
PHDRS {
  text PT_LOAD;
  rodata PT_LOAD;
  data PT_LOAD;
  tables PT_LOAD;
  dynamic PT_DYNAMIC;
}
SECTIONS {
  . = 0x1000;
  .text : { *(.text .text.*) } :text
  . = ALIGN(0x1000);
  .rodata : { *(.rodata .rodata.* .srodata .srodata.*) } :rodata
  . = ALIGN(0x1000);
  .data : { *(.data .data.* .sdata .sdata.* .data.rel.ro .data.rel.ro.*) } :data
  .got : { *(.got .got.*) } :data
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON) } :data
  . = ALIGN(0x1000);
  .rela.dyn : { *(.rela.*) } :tables
  .dynamic : { *(.dynamic) } :tables :dynamic
  .dynsym : { *(.dynsym) } :tables
  .dynstr : { *(.dynstr) } :tables
  .hash : { *(.hash) } :tables
  .gnu.hash : { *(.gnu.hash) } :tables
  /DISCARD/ : { *(.eh_frame .eh_frame_hdr .note .note.* .comment .interp) }
}
