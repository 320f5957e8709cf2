// The crash points of the tests (FileIO.h): which point ends the process, at
// which occurrence, after how many bytes; and the hook of the end-to-end test
// build. Only "end the process now" belongs to each file edge.
#include "revise/FileIO.h"

namespace {
// None is set in the shipped program.
ECrashPoint g_eCrashPoint = ECrashPoint::kNone;
PointHook g_pfnPointHook = nullptr;
uint64_t g_qwCrashBytes = 0;
unsigned g_nCrashCountdown = 0;
}  // namespace

void SetCrashPoint(ECrashPoint ePoint, uint64_t qwBytes, unsigned nOccurrence) {
  g_eCrashPoint = ePoint;
  g_qwCrashBytes = qwBytes;
  g_nCrashCountdown = nOccurrence;
}

void SetPointHook(PointHook pfnHook) { g_pfnPointHook = pfnHook; }

bool CrashDue(ECrashPoint ePoint) {
  if (ePoint == ECrashPoint::kNone || ePoint != g_eCrashPoint || g_nCrashCountdown == 0) return false;
  return --g_nCrashCountdown == 0;
}

void CrashPoint(ECrashPoint ePoint) {
  if (g_pfnPointHook != nullptr) g_pfnPointHook(ePoint);
  if (CrashDue(ePoint)) EndProcessNow();
}

std::vector<CPiece> FirstBytesOf(const CPiece* aPieces, size_t nPieces, uint64_t qwBytes) {
  std::vector<CPiece> aSome;
  for (size_t i = 0; i < nPieces && qwBytes != 0; ++i) {
    CPiece piece = aPieces[i];
    if (piece.m_dwLength > qwBytes) piece.m_dwLength = static_cast<uint32_t>(qwBytes);
    qwBytes -= piece.m_dwLength;
    aSome.push_back(piece);
  }
  return aSome;
}

uint64_t CrashBytes() { return g_qwCrashBytes; }
