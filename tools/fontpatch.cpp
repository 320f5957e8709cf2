// fontpatch: makes, applies and describes font patch files on Linux.
//
//   fontpatch make INSTALLED.otf REVISED.otf -o PATCH.pa
//   fontpatch apply INSTALLED.otf PATCH.pa -o OUT.otf
//   fontpatch info PATCH.pa
//
// Exit 0 on success; otherwise one line on stderr and a non-zero status. An
// output file appears only when complete: it is written under a temporary
// name in the same folder and renamed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/FontPatch.h"

namespace {

const char kUsage[] =
    "usage: fontpatch make INSTALLED.otf REVISED.otf -o PATCH.pa\n"
    "       fontpatch apply INSTALLED.otf PATCH.pa -o OUT.otf\n"
    "       fontpatch info PATCH.pa\n";

int Fail(const std::string& strReason) {
  std::fprintf(stderr, "fontpatch: %s\n", strReason.c_str());
  return 1;
}

bool CheckRegularFile(const std::string& strPath, std::string* pstrError) {
  struct stat st;
  if (stat(strPath.c_str(), &st) != 0) {
    *pstrError = strPath + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *pstrError = strPath + ": not a regular file";
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& strPath, std::vector<uint8_t>* pab, std::string* pstrError) {
  pab->clear();
  int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *pstrError = strPath + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *pstrError = strPath + ": not a regular file";
    return false;
  }
  pab->resize(static_cast<size_t>(st.st_size));
  size_t nDone = 0;
  while (nDone < pab->size()) {
    ssize_t n = read(fd, pab->data() + nDone, pab->size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *pstrError = strPath + ": " + (n < 0 ? std::strerror(errno) : "file shrank while read");
      close(fd);
      return false;
    }
    nDone += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

// Writes the bytes under a temporary name beside strPath, flushes them to disk
// and renames the file into place; nothing is left behind on failure.
bool WriteFileAtomically(const std::string& strPath, const uint8_t* pBytes, size_t nBytes,
                         std::string* pstrError) {
  std::string strTemp = strPath + ".tmp-XXXXXX";
  std::vector<char> szTemp(strTemp.begin(), strTemp.end());
  szTemp.push_back('\0');
  int fd = mkstemp(szTemp.data());
  if (fd < 0) {
    *pstrError = strPath + ": cannot create a temporary file beside it: " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; give it the mode a plain create would.
  mode_t nMask = umask(0);
  umask(nMask);
  fchmod(fd, 0666 & ~nMask);
  size_t nDone = 0;
  bool bOk = true;
  while (bOk && nDone < nBytes) {
    ssize_t n = write(fd, pBytes + nDone, nBytes - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      bOk = false;
      break;
    }
    nDone += static_cast<size_t>(n);
  }
  if (bOk && fsync(fd) != 0) bOk = false;
  int nErr = errno;
  if (close(fd) != 0 && bOk) {
    bOk = false;
    nErr = errno;
  }
  if (bOk && rename(szTemp.data(), strPath.c_str()) != 0) {
    bOk = false;
    nErr = errno;
  }
  if (!bOk) {
    unlink(szTemp.data());
    *pstrError = strPath + ": cannot write: " + std::strerror(nErr);
  }
  return bOk;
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

int RunMake(int argc, char** argv) {
  std::string strInstalled, strRevised, strOut, strError;
  if (!ParseTwoInputsAndOutput(argc, argv, &strInstalled, &strRevised, &strOut)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> abInstalled, abRevised, abPatch;
  if (!ReadWholeFile(strInstalled, &abInstalled, &strError) ||
      !ReadWholeFile(strRevised, &abRevised, &strError)) {
    return Fail(strError);
  }
  CProgressBar bar("matching");
  bool bOk = MakeFontPatch(abInstalled.data(), abInstalled.size(), abRevised.data(), abRevised.size(),
                           CMatchOptions(), &abPatch, &strError,
                           [&](uint64_t nDone, uint64_t nTotal) { bar.Update(nDone, nTotal); });
  bar.Finish();
  if (!bOk) return Fail(strError);
  if (!WriteFileAtomically(strOut, abPatch.data(), abPatch.size(), &strError)) return Fail(strError);
  return 0;
}

int RunApply(int argc, char** argv) {
  std::string strInstalled, strPatch, strOut, strError;
  if (!ParseTwoInputsAndOutput(argc, argv, &strInstalled, &strPatch, &strOut)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> abPatch;
  std::unique_ptr<uint8_t[]> pRevised;
  size_t nRevised = 0;
  if (!ReadWholeFile(strPatch, &abPatch, &strError)) return Fail(strError);
  // The installed font is read by the program's own reader; only say why
  // here when the file itself cannot be had.
  if (!CheckRegularFile(strInstalled, &strError)) return Fail(strError);
  if (!ApplyFontPatchToFile(strInstalled.c_str(), abPatch.data(), abPatch.size(), &pRevised,
                            &nRevised, &strError)) {
    return Fail(strError);
  }
  if (!WriteFileAtomically(strOut, pRevised.get(), nRevised, &strError)) return Fail(strError);
  return 0;
}

int RunInfo(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<uint8_t> abPatch;
  std::string strText, strError;
  if (!ReadWholeFile(argv[2], &abPatch, &strError)) return Fail(strError);
  bool bOk = DescribePatch(abPatch.data(), abPatch.size(), &strText, &strError);
  std::fputs(strText.c_str(), stdout);
  if (!bOk) return Fail(strError);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string strCommand = argc >= 2 ? argv[1] : "";
  if (strCommand == "make") return RunMake(argc, argv);
  if (strCommand == "apply") return RunApply(argc, argv);
  if (strCommand == "info") return RunInfo(argc, argv);
  std::fputs(kUsage, stderr);
  return 2;
}
