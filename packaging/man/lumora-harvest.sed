# What help2man's page of lumora-harvest needs after it is made.
# The usage line: the include file gives the synopsis in its place.
/^用法: lumora\\-harvest/d
# groff finds no spaces to break a Chinese line at: a zero-width break point after each
# punctuation mark gives it some (the page is left-aligned, see the include file).
s/\([、。，；：）”]\)/\1\\:/g
