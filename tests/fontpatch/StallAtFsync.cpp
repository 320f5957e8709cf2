// Preloaded into fontpatch by ToolTest: when FONTPATCH_STALL_FD names a
// descriptor, fsync (the tool's only one flushes the temporary output file
// just before its rename) writes one byte to it and then waits for signals
// for ever. The test reads that byte and interrupts the tool at this known
// point, with its temporary file in place.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  const char* pszReady = std::getenv("FONTPATCH_STALL_FD");
  if (pszReady != nullptr) {
    const char c = 'x';
    if (write(std::atoi(pszReady), &c, 1) == 1) {
      for (;;) pause();
    }
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
