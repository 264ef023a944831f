#!/bin/sh
# interrupted.sh COMMAND...: runs COMMAND (a test, through the executor) and, once its test
# has written left.pid in this folder, sends it SIGTERM, as the end of its test run would;
# its status is the command's.
"$@" &
test=$!
while [ ! -s left.pid ]; do
  sleep 0.1
done
kill -TERM $test
wait $test
