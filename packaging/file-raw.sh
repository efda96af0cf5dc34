#!/bin/sh
# `file` as CPack's Debian generator calls it to find the programs for dpkg-shlibdeps, but with
# names printed as they are: without -r it prints Lumora-单本版 with octal escapes, which then name
# no file.
exec file -r "$@"
