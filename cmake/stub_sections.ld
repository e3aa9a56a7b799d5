/* Added to the linker's own script for the stub: nothing is ever unwound (no exceptions, no
   unwinder linked), so the unwind tables of the runtime's helpers are left out. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) }
}
INSERT BEFORE .text;
