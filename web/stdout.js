// stdout.js - the program's standard output and error as the page passes
// them on: one call of out (console.log) or err a line, as Emscripten's own
// fd_write makes them, but cut into lines where they stand in memory rather
// than pushed through a JavaScript array a byte at a time (a report is
// about 400 000 bytes, and the byte-wise way cost about 11 ms of every
// simulated frame with the report on). A line that a write leaves unended
// waits in the stream's buffer for the next write.
mergeInto(LibraryManager.library, {
  fd_write__deps: ['$SYSCALLS'],
  fd_write: function(fd, iov, iovcnt, pnum) {
    var pending = SYSCALLS.buffers[fd];
    var num = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAP32[iov >> 2];
      var len = HEAP32[(iov + 4) >> 2];
      iov += 8;
      var start = ptr;
      var end = ptr + len;
      for (var j = ptr; j < end; j++) {
        var c = HEAPU8[j];
        if (c !== 10 && c !== 0) continue;
        var line;
        if (pending.length) {
          for (var k = start; k < j; k++) pending.push(HEAPU8[k]);
          line = UTF8ArrayToString(pending, 0);
          pending.length = 0;
        } else {
          line = UTF8ArrayToString(HEAPU8, start, j - start);
        }
        (fd === 1 ? out : err)(line);
        start = j + 1;
      }
      for (var k = start; k < end; k++) pending.push(HEAPU8[k]);
      num += len;
    }
    HEAP32[pnum >> 2] = num;
    return 0;
  },
});
