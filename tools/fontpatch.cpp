// fontpatch: makes, applies and describes font patch files on Linux.
//
//   fontpatch make INSTALLED.otf REVISED.otf -o PATCH.pa
//   fontpatch apply INSTALLED.otf PATCH.pa -o OUT.otf
//   fontpatch info PATCH.pa
//   fontpatch info --json FONT.otf|PATCH.pa
//   fontpatch fit-licences INSTALLED.otf REVISED.otf -o FITTED.otf
//   fontpatch name-fits FILE-NAME BASE-NAME
//
// Exit 0 on success; otherwise one line on stderr and a non-zero status. An
// output file appears only when complete: it is written under a short
// temporary name in the same folder and renamed over the output, keeping the
// mode (and the owner and group where allowed) of a file it replaces; only a
// regular file or a symbolic link (the link itself) is replaced, an output
// name that is a device, FIFO, socket or folder is refused. Every
// catchable signal that would end the tool (SIGINT, SIGTERM, SIGXFSZ under
// ulimit -f, SIGPIPE, ...) removes the temporary file first. Inputs are read
// only through a descriptor that was checked to be a regular file of a size a
// font or patch can have; whatever is shown from a file or the command line
// is escaped for the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "otf/Layout.h"
#include "revise/FileIO.h"
#include "revise/RevisedFont.h"
#include "search/SearchRules.h"
#include "tools/PatchBytes.h"

namespace {

// The largest installed or revised font: what the program reads (a length
// that fits in a signed 32-bit count, with one byte added after it).
constexpr uint64_t kMaxFontBytes = 0x7FFFFFFE;
// The largest patch: every offset and length in a patch is 32-bit.
constexpr uint64_t kMaxPatchBytes = 0xFFFFFFFF;

const char kUsage[] =
    "usage: fontpatch make INSTALLED.otf REVISED.otf -o PATCH.pa\n"
    "       fontpatch apply INSTALLED.otf PATCH.pa -o OUT.otf\n"
    "       fontpatch info PATCH.pa\n"
    "       fontpatch info --json FONT.otf|PATCH.pa\n"
    "       fontpatch fit-licences INSTALLED.otf REVISED.otf -o FITTED.otf\n"
    "       fontpatch name-fits FILE-NAME BASE-NAME\n"
    "Fonts may have at most 2147483646 bytes, patches at most 4294967295.\n"
    "An existing output is replaced by rename: it keeps its mode (and its owner\n"
    "and group where allowed), but hard links to it are not kept. A symbolic\n"
    "link is replaced itself (its target is not written); a device, FIFO or\n"
    "folder is refused.\n";

int Fail(const std::string& strReason) {
  std::fprintf(stderr, "fontpatch: %s\n", strReason.c_str());
  return 1;
}

// A path for messages.
std::string Shown(const std::string& strPath) { return ShowBytes(strPath); }

// ---------------------------------------------------------------------------
// The temporary output file and the signals that must not leave it behind.
// The handler reads only these: the folder's descriptor and the name in it.

volatile sig_atomic_t g_bTempExists = 0;
int g_nTempFolder = -1;
char g_szTempName[32];

// Every signal whose default action ends the process and that can be caught
// (SIGKILL cannot): the ones a user sends, the ones the system sends for a
// limit (SIGXFSZ under ulimit -f, SIGXCPU), a broken pipe, timers, the
// real-time ones, and faults.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                              SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
                              SIGSTKFLT,
#endif
#ifdef SIGPWR
                              SIGPWR,
#endif
};

// A fault: raised by the instruction that made it, which runs again when
// the handler returns.
bool IsFault(int n) { return n == SIGSEGV || n == SIGBUS || n == SIGFPE || n == SIGILL; }

// What each signal did before (a sanitizer's handler, say), put back once
// the temporary file is gone.
struct sigaction g_aOldActions[NSIG];

extern "C" void RemoveTempAndDie(int nSignal, siginfo_t* pInfo, void*) {
  if (g_bTempExists) unlinkat(g_nTempFolder, g_szTempName, 0);
  g_bTempExists = 0;
  // Die of the same signal as before, so that the caller sees it: the
  // earlier action put back and the signal raised again (a fault the
  // system raised simply happens again on return).
  if (nSignal > 0 && nSignal < NSIG) sigaction(nSignal, &g_aOldActions[nSignal], nullptr);
  if (!IsFault(nSignal) || pInfo == nullptr || pInfo->si_code <= 0) raise(nSignal);
}

// Installs the handler for the signals not ignored already (a command started
// in the background or under nohup keeps ignoring them).
void InstallSignalHandlers() {
  std::vector<int> anSignals(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) anSignals.push_back(n);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = RemoveTempAndDie;
  sa.sa_flags = SA_SIGINFO;
  // While the handler runs no other ending signal interrupts it.
  sigemptyset(&sa.sa_mask);
  for (int n : anSignals) {
    if (!IsFault(n)) sigaddset(&sa.sa_mask, n);
  }
  for (int n : anSignals) {
    struct sigaction old;
    if (n <= 0 || n >= NSIG || sigaction(n, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    g_aOldActions[n] = old;
    sigaction(n, &sa, nullptr);
  }
}

// Holds the ending signals back (all but faults, which cannot wait) while
// the temporary file changes state.
class CSignalsHeld {
 public:
  CSignalsHeld() {
    sigset_t set;
    sigfillset(&set);
    for (int n : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&set, n);
    sigprocmask(SIG_BLOCK, &set, &m_Old);
  }
  ~CSignalsHeld() { sigprocmask(SIG_SETMASK, &m_Old, nullptr); }
  CSignalsHeld(const CSignalsHeld&) = delete;
  CSignalsHeld& operator=(const CSignalsHeld&) = delete;

 private:
  sigset_t m_Old;
};

// ---------------------------------------------------------------------------
// Inputs.

// Opens an input without waiting (a FIFO or a device would block) and keeps
// it only when it is a regular file of at most nMaxBytes; pszWhat names what
// it should be in the refusal. The descriptor, blocking again, in *pfd.
bool OpenInput(const std::string& strPath, uint64_t nMaxBytes, const char* pszWhat, int* pfd,
               uint64_t* pnSize, std::string* pstrError) {
  int fd = open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *pstrError = Shown(strPath) + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *pstrError = Shown(strPath) + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *pstrError = Shown(strPath) + ": not a regular file";
    close(fd);
    return false;
  }
  const uint64_t nSize = static_cast<uint64_t>(st.st_size);
  if (nSize > nMaxBytes) {
    *pstrError = Shown(strPath) + ": " + std::to_string(nSize) + " bytes; " + pszWhat +
                 " can have at most " + std::to_string(nMaxBytes) + " bytes";
    close(fd);
    return false;
  }
  int nFlags = fcntl(fd, F_GETFL);
  if (nFlags != -1) fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
  *pfd = fd;
  *pnSize = nSize;
  return true;
}

// A whole input file in memory.
struct CInput {
  std::unique_ptr<uint8_t[]> m_p;
  size_t m_n = 0;
};

// Reads nSize bytes from the start of fd (which the caller keeps).
bool ReadWhole(int fd, const std::string& strPath, uint64_t nSize, CInput* pInput,
               std::string* pstrError) {
  const size_t n = static_cast<size_t>(nSize);
  pInput->m_p.reset(new (std::nothrow) uint8_t[n ? n : 1]);
  pInput->m_n = 0;
  if (!pInput->m_p) {
    *pstrError = Shown(strPath) + ": not enough memory to read its " + std::to_string(nSize) + " bytes";
    return false;
  }
  size_t nDone = 0;
  while (nDone < n) {
    ssize_t nRead = pread(fd, pInput->m_p.get() + nDone, n - nDone, static_cast<off_t>(nDone));
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) {
      *pstrError = Shown(strPath) + ": " + (nRead < 0 ? std::strerror(errno) : "file shrank while read");
      pInput->m_p.reset();
      return false;
    }
    nDone += static_cast<size_t>(nRead);
  }
  pInput->m_n = n;
  return true;
}

bool ReadInput(const std::string& strPath, uint64_t nMaxBytes, const char* pszWhat, CInput* pInput,
               std::string* pstrError) {
  int fd = -1;
  uint64_t nSize = 0;
  if (!OpenInput(strPath, nMaxBytes, pszWhat, &fd, &nSize, pstrError)) return false;
  bool bOk = ReadWhole(fd, strPath, nSize, pInput, pstrError);
  close(fd);
  return bOk;
}

// ---------------------------------------------------------------------------
// The output.

// A name beside the output that no file has: ".fontpatch-" and six random
// letters or digits. Short, so that any output name that fits fits it too.
void NextTempName(char* psz) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t ab[6];
  if (getrandom(ab, sizeof ab, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof ab)) {
    static uint64_t s_q = 0;
    s_q += static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(getpid()) << 32);
    for (uint8_t& b : ab) b = static_cast<uint8_t>((s_q = s_q * 6364136223846793005ULL + 1442695040888963407ULL) >> 56);
  }
  char* p = psz + std::strlen(std::strcpy(psz, ".fontpatch-"));
  for (uint8_t b : ab) *p++ = kChars[b % (sizeof kChars - 1)];
  *p = '\0';
}

// The folder of a path (opened) and the name in it.
bool OpenFolderOf(const std::string& strPath, int* pfdFolder, std::string* pstrName) {
  size_t nSlash = strPath.rfind('/');
  std::string strFolder = nSlash == std::string::npos ? "." : nSlash == 0 ? "/" : strPath.substr(0, nSlash);
  *pstrName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
#ifdef O_PATH
  const int nFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  const int nFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  *pfdFolder = open(strFolder.c_str(), nFlags);
  return *pfdFolder >= 0;
}

// The mode, owner and group of the file an output replaces go to its
// temporary file (before any byte is written). A changed owner drops the
// set-user-ID bit; a changed group drops the set-group-ID bit and the group's
// rights, which would otherwise go to another group.
void TakeOverAttributes(int fd, const struct stat& old) {
  // Either may be refused (EPERM): the file then stays ours, as created.
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
  }
  mode_t nMode = old.st_mode & 07777;
  struct stat now;
  if (fstat(fd, &now) != 0) return;
  if (now.st_uid != old.st_uid) nMode &= ~S_ISUID;
  if (now.st_gid != old.st_gid) nMode &= ~(S_ISGID | S_IRWXG);
  fchmod(fd, nMode);
}

// Creates the temporary file in fdFolder under a name no file has, with the
// ending signals held, so that the handler knows of the file as soon as it
// exists. Its descriptor, or -1 with the errno in *pnErr.
int CreateTempFile(int fdFolder, int* pnErr) {
  CSignalsHeld held;
  int fd = -1;
  for (int nTry = 0; nTry < 100; ++nTry) {
    NextTempName(g_szTempName);
    fd = openat(fdFolder, g_szTempName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  *pnErr = errno;
  if (fd >= 0) {
    g_nTempFolder = fdFolder;
    g_bTempExists = 1;
  }
  return fd;
}

// The mode a plain create would give.
void SetCreateMode(int fd) {
  mode_t nMask = umask(0);
  umask(nMask);
  fchmod(fd, 0666 & ~nMask);
}

// Writes the pieces to fd, flushes them to disk and closes it. False with
// the errno in *pnErr.
bool WriteFlushAndClose(int fd, const CPiece* aPieces, size_t nPieces, int* pnErr) {
  bool bOk = WritePieces(fd, aPieces, nPieces, pnErr);
  if (bOk && fsync(fd) != 0) {
    bOk = false;
    *pnErr = errno;
  }
  if (close(fd) != 0 && bOk) {
    bOk = false;
    *pnErr = errno;
  }
  return bOk;
}

// With the ending signals held: the temporary file renamed over strName when
// bOk, otherwise (or when the rename fails, the errno then in *pnErr)
// removed. Whether the output is in place.
bool PutTempInPlace(int fdFolder, const std::string& strName, bool bOk, int* pnErr) {
  CSignalsHeld held;
  if (bOk && renameat(fdFolder, g_szTempName, fdFolder, strName.c_str()) != 0) {
    bOk = false;
    *pnErr = errno;
  }
  if (!bOk) unlinkat(fdFolder, g_szTempName, 0);
  g_bTempExists = 0;
  g_nTempFolder = -1;
  return bOk;
}

// Writes the pieces, laid end to end, under a temporary name beside strPath
// (gathered: the revised font goes out from where its bytes lie), flushes them
// to disk and renames the file into place; nothing is left behind on failure
// or on a cleanup signal.
bool WriteFileAtomically(const std::string& strPath, const CPiece* aPieces, size_t nPieces,
                         std::string* pstrError) {
  int fdFolder = -1;
  std::string strName;
  if (!OpenFolderOf(strPath, &fdFolder, &strName)) {
    *pstrError = Shown(strPath) + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  if (strName.empty() || strName == "." || strName == "..") {
    close(fdFolder);
    *pstrError = Shown(strPath) + ": not a file name";
    return false;
  }
  struct stat old;
  const bool bThere = fstatat(fdFolder, strName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  // Only a regular file is replaced (a symbolic link is replaced itself, its
  // target untouched). A device, a FIFO, a socket or a folder is refused
  // before anything is written: renamed over, /dev/null would become a file.
  if (bThere && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    close(fdFolder);
    *pstrError = Shown(strPath) + ": not a regular file; the output must be a regular file or a new name";
    return false;
  }
  const bool bReplaces = bThere && S_ISREG(old.st_mode);

  int nErr = 0;
  const int fd = CreateTempFile(fdFolder, &nErr);
  if (fd < 0) {
    close(fdFolder);
    *pstrError = Shown(strPath) + ": cannot create a temporary file beside it: " + std::strerror(nErr);
    return false;
  }
  if (bReplaces) {
    TakeOverAttributes(fd, old);
  } else {
    SetCreateMode(fd);
  }
  const bool bWritten = WriteFlushAndClose(fd, aPieces, nPieces, &nErr);
  const bool bOk = PutTempInPlace(fdFolder, strName, bWritten, &nErr);
  close(fdFolder);
  if (!bOk) *pstrError = Shown(strPath) + ": cannot write: " + std::strerror(nErr);
  return bOk;
}

// The same for bytes in one buffer.
bool WriteFileAtomically(const std::string& strPath, const uint8_t* pBytes, size_t nBytes,
                         std::string* pstrError) {
  std::vector<CPiece> aPieces;
  for (size_t nDone = 0; nDone < nBytes;) {
    CPiece piece;
    piece.m_pBytes = pBytes + nDone;
    piece.m_dwLength = static_cast<uint32_t>(std::min<size_t>(nBytes - nDone, size_t{1} << 30));
    aPieces.push_back(piece);
    nDone += piece.m_dwLength;
  }
  return WriteFileAtomically(strPath, aPieces.data(), aPieces.size(), pstrError);
}

// A progress bar on stderr, only when stderr is a terminal.
class CProgressBar {
 public:
  explicit CProgressBar(const char* pszLabel) : m_pszLabel(pszLabel), m_bShow(isatty(2) != 0) {}
  ~CProgressBar() { Finish(); }

  void Update(uint64_t nDone, uint64_t nTotal) {
    if (!m_bShow || nTotal == 0) return;
    int nPercent = static_cast<int>(nDone * 100 / nTotal);
    auto now = std::chrono::steady_clock::now();
    if (nPercent == m_nLast || (now - m_Last < std::chrono::milliseconds(100) && nPercent < 100)) return;
    m_nLast = nPercent;
    m_Last = now;
    char szBar[41];
    int nFill = nPercent * 40 / 100;
    for (int i = 0; i < 40; ++i) szBar[i] = i < nFill ? '#' : '.';
    szBar[40] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", m_pszLabel, szBar, nPercent);
    std::fflush(stderr);
    m_bDrawn = true;
  }

  void Finish() {
    if (m_bDrawn) std::fprintf(stderr, "\n");
    m_bDrawn = false;
  }

 private:
  const char* m_pszLabel;
  bool m_bShow;
  bool m_bDrawn = false;
  int m_nLast = -1;
  std::chrono::steady_clock::time_point m_Last;
};

// Parses "A B -o OUT" (the -o may come anywhere).
bool ParseTwoInputsAndOutput(int argc, char** argv, std::string* pstrA, std::string* pstrB,
                             std::string* pstrOut) {
  std::vector<std::string> aPositional;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o") {
      if (i + 1 >= argc || !pstrOut->empty()) return false;
      *pstrOut = argv[++i];
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return false;
    } else {
      aPositional.push_back(arg);
    }
  }
  if (aPositional.size() != 2 || pstrOut->empty()) return false;
  *pstrA = aPositional[0];
  *pstrB = aPositional[1];
  return true;
}

// The start of make and fit-licences: INSTALLED.otf REVISED.otf -o OUT, the
// signal handlers set, both fonts read. 0 when read, else the exit status
// (the usage or the reason already shown).
int ReadFontPair(int argc, char** argv, CInput* pInstalled, CInput* pRevised, std::string* pstrOut) {
  std::string strInstalled, strRevised, strError;
  if (!ParseTwoInputsAndOutput(argc, argv, &strInstalled, &strRevised, pstrOut)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  InstallSignalHandlers();
  if (!ReadInput(strInstalled, kMaxFontBytes, "an installed font", pInstalled, &strError) ||
      !ReadInput(strRevised, kMaxFontBytes, "a revised font", pRevised, &strError)) {
    return Fail(strError);
  }
  return 0;
}

int RunMake(int argc, char** argv) {
  CInput installed, revised;
  std::string strOut, strError;
  if (const int nStatus = ReadFontPair(argc, argv, &installed, &revised, &strOut)) return nStatus;
  std::vector<uint8_t> abPatch;
  CProgressBar bar("matching");
  bool bOk = MakeFontPatch(installed.m_p.get(), installed.m_n, revised.m_p.get(), revised.m_n,
                           CMatchOptions(), &abPatch, &strError,
                           [&](uint64_t nDone, uint64_t nTotal) { bar.Update(nDone, nTotal); });
  bar.Finish();
  if (!bOk) return Fail(strError);
  if (!WriteFileAtomically(strOut, abPatch.data(), abPatch.size(), &strError)) return Fail(strError);
  return 0;
}

// Applies the patch to the installed font open as fdInstalled (checked by
// OpenInput) and writes the output.
bool ApplyAndWrite(int fdInstalled, uint64_t nInstalled, const std::string& strInstalled,
                   const CInput& patch, const std::string& strOut, std::string* pstrError) {
  // The program's reader opens the font by name: it gets the descriptor's
  // own name, which is this very file whatever becomes of the path.
  char szSelf[64];
  std::snprintf(szSelf, sizeof szSelf, "/proc/self/fd/%d", fdInstalled);
  struct stat stFd, stSelf;
  if (fstat(fdInstalled, &stFd) == 0 && stat(szSelf, &stSelf) == 0 && stFd.st_dev == stSelf.st_dev &&
      stFd.st_ino == stSelf.st_ino) {
    return ApplyFontPatchToFile(
        szSelf, patch.m_p.get(), patch.m_n,
        [&](const CRevisedFont& font, std::string* pstrWriteError) {
          return WriteFileAtomically(strOut, font.Pieces().data(), font.Pieces().size(), pstrWriteError);
        },
        pstrError, strInstalled.c_str());
  }
  // Without /proc: the same assembly on the bytes read through the descriptor.
  CInput installed;
  std::vector<uint8_t> abRevised;
  return ReadWhole(fdInstalled, strInstalled, nInstalled, &installed, pstrError) &&
         ApplyFontPatch(installed.m_p.get(), installed.m_n, patch.m_p.get(), patch.m_n, &abRevised,
                        pstrError) &&
         WriteFileAtomically(strOut, abRevised.data(), abRevised.size(), pstrError);
}

int RunApply(int argc, char** argv) {
  std::string strInstalled, strPatch, strOut, strError;
  if (!ParseTwoInputsAndOutput(argc, argv, &strInstalled, &strPatch, &strOut)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  InstallSignalHandlers();
  CInput patch;
  if (!ReadInput(strPatch, kMaxPatchBytes, "a patch", &patch, &strError)) return Fail(strError);
  int fdInstalled = -1;
  uint64_t nInstalled = 0;
  if (!OpenInput(strInstalled, kMaxFontBytes, "an installed font", &fdInstalled, &nInstalled, &strError)) {
    return Fail(strError);
  }
  bool bOk = ApplyAndWrite(fdInstalled, nInstalled, strInstalled, patch, strOut, &strError);
  close(fdInstalled);
  return bOk ? 0 : Fail(strError);
}

// One JSON object on stdout: a patch when the file starts with the patch
// magic, else a font read the program's way.
int RunInfoJson(const std::string& strPath) {
  CInput input;
  std::string strJson, strError;
  if (!ReadInput(strPath, kMaxPatchBytes, "a font or patch", &input, &strError)) return Fail(strError);
  const bool bPatch =
      input.m_n >= PatchHeaderLayout::Magic::kSize && PatchHeaderLayout::Magic::Equals(input.m_p.get(), "VKPF");
  if (!bPatch && input.m_n > kMaxFontBytes) {
    return Fail(Shown(strPath) + ": " + std::to_string(input.m_n) + " bytes; a font can have at most " +
                std::to_string(kMaxFontBytes) + " bytes");
  }
  const bool bOk = bPatch ? DescribePatchJson(input.m_p.get(), input.m_n, &strJson, &strError)
                          : DescribeFontJson(input.m_p.get(), input.m_n, &strJson, &strError);
  if (!bOk) return Fail(strError);
  std::fputs(strJson.c_str(), stdout);
  return 0;
}

int RunInfo(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[2], "--json") == 0) return RunInfoJson(argv[3]);
  // "--json" alone names no file: a usage error, not a file of that name.
  if (argc != 3 || std::strcmp(argv[2], "--json") == 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CInput patch;
  std::string strText, strError;
  if (!ReadInput(argv[2], kMaxPatchBytes, "a patch", &patch, &strError)) return Fail(strError);
  bool bOk = DescribePatch(patch.m_p.get(), patch.m_n, &strText, &strError);
  std::fputs(strText.c_str(), stdout);
  if (!bOk) return Fail(strError);
  return 0;
}

int RunFitLicences(int argc, char** argv) {
  CInput installed, revised;
  std::string strOut, strError;
  if (const int nStatus = ReadFontPair(argc, argv, &installed, &revised, &strOut)) return nStatus;
  std::vector<uint8_t> abFitted;
  std::vector<std::string> aLines;
  if (!FitLicenceSlots(installed.m_p.get(), installed.m_n, revised.m_p.get(), revised.m_n, &abFitted, &aLines,
                       &strError)) {
    return Fail(strError);
  }
  if (abFitted.size() > kMaxFontBytes) return Fail("the fitted font would be larger than the program reads");
  if (!WriteFileAtomically(strOut, abFitted.data(), abFitted.size(), &strError)) return Fail(strError);
  for (const std::string& s : aLines) std::printf("%s\n", s.c_str());
  return 0;
}

// The search's name test on two names given as the program's bytes (Shift-JIS
// for the update definition's names): "fits" or "does not fit".
int RunNameFits(int argc, char** argv) {
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::puts(FileNameFits(argv[2], argv[3]) ? "fits" : "does not fit");
  return 0;
}

int Run(int argc, char** argv) {
  std::string strCommand = argc >= 2 ? argv[1] : "";
  if (strCommand == "make") return RunMake(argc, argv);
  if (strCommand == "apply") return RunApply(argc, argv);
  if (strCommand == "info") return RunInfo(argc, argv);
  if (strCommand == "fit-licences") return RunFitLicences(argc, argv);
  if (strCommand == "name-fits") return RunNameFits(argc, argv);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

// No exception leaves: a failed allocation anywhere is one line and exit 1.
// (No temporary file can exist then: nothing allocates while one does.)
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("fontpatch: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fontpatch: internal error: %s\n", e.what());
  } catch (...) {
    std::fputs("fontpatch: internal error\n", stderr);
  }
  return 1;
}
