# Puts xterm.js and its style sheet into the browser's page, so that the
# board serves one page and nothing else.
# cmake -DTEMPLATE=page.html -DXTERM=node_modules/@xterm/xterm -DOUT=quillon-board.html -P make_page.cmake
file(READ "${TEMPLATE}" page)
file(READ "${XTERM}/css/xterm.css" css)
file(READ "${XTERM}/lib/xterm.js" js)
string(FIND "${js}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "xterm.js holds </script and cannot go inline")
endif()
string(REPLACE "@XTERM_CSS@" "${css}" page "${page}")
string(REPLACE "@XTERM_JS@" "${js}" page "${page}")
file(WRITE "${OUT}" "${page}")
