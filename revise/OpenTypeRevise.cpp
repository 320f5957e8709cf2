// Revise and BuildRevisedFont: one installed font from start to end. No
// Windows calls here either, but they need the program's FONT_PA resources,
// so they build in the Windows tree only.
#include <cstring>

#include "revise/FileIO.h"
#include "revise/OpenTypeManager.h"
#include "revise/ProgressTexts.h"
#include "revise/SabunData.h"

namespace {

// Another name is tried when the temporary name is already taken; give up
// after this many.
constexpr int kTempNameAttempts = 1000;

}  // namespace

int COpenTypeManager::Revise(const char* pszPath, uint32_t dwRevision, TARGET_LOOKUP pfnLookup,
                             PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex) {
  int nResult = REVISE_OK;
  char szTempPath[260] = "";
  m_bTempCreated = false;

  int r = ReadInstalledFont(pszPath, pfnCallback, pWindow, nTotal, nIndex);
  int nResNum = 0;
  if (r != REVISE_OK) {
    nResult = r == REVISE_CANCELLED ? REVISE_CANCELLED : REVISE_FAILED;
  } else if (!CaptureAllLicenceStrings()) {
    nResult = REVISE_FAILED;
  } else if (pfnLookup == nullptr || !pfnLookup(pszPath, dwRevision, &nResNum)) {
    nResult = REVISE_FAILED;
  } else {
    if (!MakeTempFontPath(szTempPath, sizeof(szTempPath))) szTempPath[0] = '\0';
    r = BuildRevisedFont(pszPath, nResNum, szTempPath, pfnCallback, pWindow, nTotal, nIndex);
    if (r != BUILD_OK) {
      nResult = r == BUILD_CANCELLED ? REVISE_CANCELLED : REVISE_FAILED;
    } else {
      const uint8_t* pOriginal = m_pWholeFile.get();
      const size_t nOriginal = static_cast<size_t>(m_nInstalledLength);
      const int nReplace = ReplaceInstalledFile(szTempPath, pszPath, pOriginal, nOriginal);
      if (nReplace != REPLACE_OK) {
        nResult = REVISE_COPY_FAILED;
        // A failed copy may have left part of the new font behind; a file that
        // was no longer ours was not touched and is not ours to restore.
        if (nReplace == REPLACE_COPY_FAILED) RestoreInstalledFile(pszPath, pOriginal, nOriginal);
      } else {
        // The answer is not looked at: this font is verified either way.
        Report(pfnCallback, pWindow, pszPath, OverallFloat(PROGRESS_COPIED, nTotal, nIndex),
               PROGRESS_COPIED, kTextCopying);
        nResult = VerifyFile(pszPath, m_dwExpectedWordSum);
        // The original bytes are still in memory: never leave a font that
        // does not verify.
        if (nResult != REVISE_OK) RestoreInstalledFile(pszPath, pOriginal, nOriginal);
      }
    }
    // Only a file this revision created is deleted; the name may be someone
    // else's when creation failed.
    if (m_bTempCreated) {
      DeleteFileQuietly(szTempPath);
      m_bTempCreated = false;
    }
  }
  m_pWholeFile.reset();
  return nResult;
}

int COpenTypeManager::BuildRevisedFont(const char* pszPath, int nResNum, char* pszTempPath,
                                       PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal,
                                       int nIndex) {
  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_PATCH_OPEN, nTotal, nIndex),
             PROGRESS_PATCH_OPEN, kTextOpening)) {
    return BUILD_CANCELLED;
  }
  m_pPatch = std::make_unique<CMakeSabunData>();
  if (!m_pPatch->LoadFromResource(nResNum)) return BUILD_LOAD_FAILED;
  if (Report(pfnCallback, pWindow, pszPath, OverallInteger(PROGRESS_PATCH_LOADED, nTotal, nIndex),
             PROGRESS_PATCH_LOADED, kTextReading)) {
    return BUILD_CANCELLED;
  }

  int r = AssembleRevisedFont(pszPath, pfnCallback, pWindow, nTotal, nIndex);
  if (r != BUILD_OK) {
    ReleaseRevisedFont();
    return r;
  }

  // A cancel here still writes the file; Revise deletes it.
  const int nResult =
      Report(pfnCallback, pWindow, pszPath, OverallFloat(PROGRESS_WRITE_TEMP, nTotal, nIndex),
             PROGRESS_WRITE_TEMP, kTextCreating)
          ? BUILD_CANCELLED
          : BUILD_OK;

  // Created new, never over a file that is already there.
  int nWrite = FILEIO_CREATE_FAILED;
  for (int nAttempt = 0; nAttempt < kTempNameAttempts && pszTempPath[0] != '\0'; ++nAttempt) {
    nWrite = CreateNewFile(pszTempPath, m_pRevisedFont.get(), m_dwRevisedLength);
    if (nWrite != FILEIO_EXISTS) break;
    if (!MakeTempFontPath(pszTempPath, 260)) pszTempPath[0] = '\0';
  }
  if (nWrite != FILEIO_OK) {
    ReleaseRevisedFont();
    return BUILD_TEMP_FAILED;
  }
  m_bTempCreated = true;
  m_dwExpectedWordSum = WordSum(m_pRevisedFont.get(), m_dwRevisedLength);
  ReleaseRevisedFont();
  return nResult;
}
