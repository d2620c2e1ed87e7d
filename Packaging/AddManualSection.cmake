# cmake -DPAGE=tool.1 -DSECTION=section.man -DOUTPUT=page.1 -P AddManualSection.cmake:
# writes PAGE with SECTION put before its SEE ALSO section.
file(READ ${PAGE} Page)
file(READ ${SECTION} Section)
string(FIND "${Page}" "\n.SH SEE ALSO" At)
if(At EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no SEE ALSO section to put the Orvane.efi section before")
endif()
math(EXPR At "${At} + 1")
string(SUBSTRING "${Page}" 0 ${At} Head)
string(SUBSTRING "${Page}" ${At} -1 Tail)
file(WRITE ${OUTPUT} "${Head}${Section}${Tail}")
