// The results and the progress of a revision.
//
// Each family of results is its own type, with the numbers the program has
// always answered as its values: the revision's (what Revise returns to the
// run, as an int), the build's (BuildRevisedFont and the assembly steps) and
// the steps of the progress reports. A revision reports through one
// CRevisionProgress, made once from the run's callback, window and the
// font's place in the run.
#pragma once

#include <cstdint>

// Progress callback: (overall %, current %, text1, text2, progress window).
// A text is a Shift-JIS string, a string-table id below 0x10000, or null.
// Returns 1 when the user confirmed a cancel.
typedef int (*PROGRESS_CALLBACK)(int nOverall, int nCurrent, const char* pszText1,
                                 const char* pszText2, void* pWindow);

// Revision result codes, as Revise returns them.
enum class ERevise : int {
  kOk = 0,
  kFailed = 1,
  kCancelled = 6,
  kCopyFailed = 10,
  kReadbackFailed = 12,
  kVerifyMismatch = 13,
};

// The code Revise answers for a result.
constexpr int ReviseCode(ERevise e) { return static_cast<int>(e); }

// Codes of BuildRevisedFont and of the assembly steps; Revise reports every
// one but kOk and kCancelled as ERevise::kFailed.
enum class EBuild : int {
  kOk = 0,
  kBadPatch = 1,     // the patch does not fit the installed font
  kCancelled = 6,
  kLoadFailed = 7,   // the patch cannot be loaded
  kNoName = 8,       // the revised font has no name table
  kNoHead = 9,       // the revised font has no head table
  kTempFailed = 11,  // the temporary font file cannot be created
};

// The steps of one font's progress reports; each value is the step's
// current percent.
enum class EProgress : int {
  kFileRead = 10,
  kHeaderRead = 20,
  kTagsRead = 30,
  kPatchOpen = 40,
  kPatchLoaded = 55,
  kLicence = 65,
  kChecksum = 75,
  kWriteTemp = 90,
  kCopied = 100,
};

constexpr int ProgressCurrent(EProgress e) { return static_cast<int>(e); }

// Where one font's progress goes. A report of a step fills in the step's
// texts (text1 names the font's full path, text2 its file name) and its
// overall percent (integer or floating point, as the step has it); the
// callback's answer says whether the user asked to stop. A default-made one
// reports nothing and never stops.
class CRevisionProgress {
 public:
  CRevisionProgress() = default;
  CRevisionProgress(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex)
      : m_pszPath(pszPath), m_pfnCallback(pfnCallback), m_pWindow(pWindow), m_nTotal(nTotal), m_nIndex(nIndex) {}

  // True when the run gave a progress window (the reading of the installed
  // font reports only then).
  bool HasWindow() const { return m_pWindow != nullptr; }

  // One report of step e; true when the user confirmed a cancel.
  bool Report(EProgress e) const;

  // Overall percent of a report: the integer and the floating-point forms.
  static int OverallInteger(int nCurrent, int nTotal, int nIndex);
  static int OverallFloat(int nCurrent, int nTotal, int nIndex);

 private:
  const char* m_pszPath = nullptr;
  PROGRESS_CALLBACK m_pfnCallback = nullptr;
  void* m_pWindow = nullptr;
  int m_nTotal = 1;
  int m_nIndex = 0;
};
