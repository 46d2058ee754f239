# Copies the page's style sheet IN to OUT without what only a reader needs:
# comment lines ("/* ... */" alone on a line), each line's leading spaces
# and empty lines. The page's weight is a budget (doc/performance.md); the
# source keeps its comments. Run as cmake -DIN=... -DOUT=... -P shrink.cmake.
file(READ "${IN}" text)
string(REGEX REPLACE "(^|\n)/\\*[^\n]*\\*/" "" text "${text}")
string(REGEX REPLACE "\n +" "\n" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
file(WRITE "${OUT}" "${text}")
