# Copies the page's script or style sheet IN to OUT without what only a
# reader needs: lines that hold nothing but a comment ("//" in the script,
# "/* ... */" in the style sheet), a comment after a statement ("; // ..."),
# empty lines, and each line's leading spaces. The
# page's weight is a budget (doc/performance.md); the sources keep their
# comments. Run as cmake -DIN=... -DOUT=... -P shrink.cmake.
file(READ "${IN}" text)
string(REGEX REPLACE "(^|\n) *//[^\n]*" "" text "${text}")
string(REGEX REPLACE "(^|\n)/\\*[^\n]*\\*/" "" text "${text}")
string(REGEX REPLACE "([;,{]) //[^\n]*" "\\1" text "${text}")
string(REGEX REPLACE "\n +" "\n" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
file(WRITE "${OUT}" "${text}")
