// stdout.js - the program's standard output and error as the page passes
// them on: one call of out (console.log) or err a line, as Emscripten's own
// fd_write makes them (a newline or a NUL byte ends a line), but cut into
// lines where they stand in memory: the line ends found by the typed
// array's own search and each line decoded once, rather than bytes pushed
// through a JavaScript array or scanned one at a time (a report is about
// 450 000 bytes in some 400 lines, written every simulated frame). A line
// that a write leaves unended waits in the stream's buffer for the next
// write.
mergeInto(LibraryManager.library, {
  fd_write__deps: ['$SYSCALLS'],
  fd_write: function(fd, iov, iovcnt, pnum) {
    var pending = SYSCALLS.buffers[fd];
    var print = fd === 1 ? out : err;
    var num = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAP32[iov >> 2];
      var len = HEAP32[(iov + 4) >> 2];
      iov += 8;
      num += len;
      var bytes = HEAPU8.subarray(ptr, ptr + len);
      var nul = bytes.indexOf(0);
      if (nul < 0) nul = len;
      var start = 0;
      for (;;) {
        var end = bytes.indexOf(10, start);
        if (end < 0 || end > nul) end = nul;
        if (end >= len) break;
        var line;
        if (pending.length) {
          for (var k = start; k < end; k++) pending.push(bytes[k]);
          line = UTF8ArrayToString(pending, 0);
          pending.length = 0;
        } else if (end - start > 16 && UTF8Decoder) {
          // What UTF8ArrayToString does with a line this long, without its
          // search for a NUL byte (there is none before end).
          line = UTF8Decoder.decode(bytes.subarray(start, end));
        } else {
          line = UTF8ArrayToString(bytes, start, end - start);
        }
        print(line);
        if (end === nul) {
          nul = bytes.indexOf(0, end + 1);
          if (nul < 0) nul = len;
        }
        start = end + 1;
      }
      for (var k = start; k < len; k++) pending.push(bytes[k]);
    }
    HEAP32[pnum >> 2] = num;
    return 0;
  },
});
