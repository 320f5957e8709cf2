/*
 * Turns one step of a font's revision into a callback call. Report takes the step's own percent,
 * folds it into a percent for the whole run from the font's index and the font count, fills two
 * text templates with the path and the file title, and hands back whether the callback asked to
 * cancel.
 */
#include "revise/Progress.h"

#include <cstdio>
#include <string>

#include "paths/PathRules.h"
#include "revise/ProgressTexts.h"

namespace {

std::string Format(const char* pszFormat, const std::string& strArg) {
  // The first pass only measures; the extra byte holds the terminator snprintf writes, and the
  // resize drops it again. An empty template or a failed conversion gives an empty string.
  int n = std::snprintf(nullptr, 0, pszFormat, strArg.c_str());
  if (n <= 0) return std::string();
  std::string str(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&str[0], str.size(), pszFormat, strArg.c_str());
  str.resize(static_cast<size_t>(n));
  return str;
}

// text2 of a step (%s is the file name without folder and extension).
const char* StepText(EProgress e) {
  switch (e) {
    case EProgress::kFileRead:
    case EProgress::kPatchOpen: return kTextOpening;
    case EProgress::kHeaderRead:
    case EProgress::kPatchLoaded: return kTextReading;
    case EProgress::kTagsRead: return kTextTagsRead;
    case EProgress::kLicence: return kTextSerial;
    case EProgress::kChecksum: return kTextChecksum;
    case EProgress::kWriteTemp: return kTextCreating;
    case EProgress::kCopied: return kTextCopying;
  }
  return "";
}

}  // namespace

int CRevisionProgress::OverallInteger(int nCurrent, int nTotal, int nIndex) {
  if (nTotal < 1) nTotal = 1;
  // Each quotient is cut separately, so the sum can fall one short: the last of 8 fonts at 100
  // gives 87 + 12 = 99.
  return (nIndex * 100) / nTotal + nCurrent / nTotal;
}

int CRevisionProgress::OverallFloat(int nCurrent, int nTotal, int nIndex) {
  if (nTotal < 1) nTotal = 1;
  const float fOverall = static_cast<float>(nIndex) * 100.0f / static_cast<float>(nTotal) +
                         static_cast<float>(nCurrent) / static_cast<float>(nTotal);
  // Cut once, after adding: the same case gives 87.5 + 12.5 = 100.
  return static_cast<int>(fOverall);
}

bool CRevisionProgress::Report(EProgress e) const {
  if (m_pfnCallback == nullptr) return false;
  const int nCurrent = ProgressCurrent(e);
  // The last two steps, those of the files, count in floating point: the
  // last font's copy then reports exactly 100.
  const bool bFloat = e == EProgress::kWriteTemp || e == EProgress::kCopied;
  const int nOverall =
      bFloat ? OverallFloat(nCurrent, m_nTotal, m_nIndex) : OverallInteger(nCurrent, m_nTotal, m_nIndex);
  const std::string strPath = m_pszPath != nullptr ? m_pszPath : "";
  const std::string strText1 = Format(kTextRevising, strPath);
  const std::string strText2 = Format(StepText(e), FileTitle(strPath.c_str(), IsPathLeadByte));
  // Both texts are locals, so their pointers hold only during the call. An answer other than 1
  // means go on.
  return m_pfnCallback(nOverall, nCurrent, strText1.c_str(), strText2.c_str(), m_pWindow) == 1;
}
