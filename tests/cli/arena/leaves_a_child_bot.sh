#!/bin/sh
# An outside bot that starts a program of its own and leaves it running when
# it goes: the arena must end that one too, or it would hold the arena's
# standard error for a minute.
sleep 60 &
while read -r line; do
  case "$line" in
    STATE*) echo 0 ;;
    END*) exit 0 ;;
  esac
done
