// Revision manager: reads one installed font, revises it from its patch,
// replaces the installed file and verifies it.
//
// Used by search/ (ReadFontIdentity) and app/ (Revise, given the search's
// target lookup). revise/ includes nothing above it.
//
// Everything builds in both trees: assembly, licence strings, checksums and
// word sums work on buffers (the native fontpatch tool calls
// BuildRevisedBytes and AssembleFromPatch); the assembled font is a list of
// pieces of those buffers (revise/RevisedFont.h). Revise reaches files
// through revise/FileIO.h and the patch through FindPatchResource (the
// program's FONT_PA resources on Windows, a table filled by the tests
// natively).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "otf/OpenType.h"
#include "revise/Assembly.h"
#include "revise/FileIO.h"
#include "revise/InstalledFont.h"
#include "revise/Progress.h"
#include "revise/RevisedFont.h"
#include "revise/RevisionJournal.h"
#include "revise/SabunData.h"

class CMakeSabunData;

// Target lookup: for a candidate's full path and installed revision, the
// FONT_PA resource number of its target entry in *pnResNum; false when no
// target entry fits. The revision is given one (SetTargetLookup): the
// program's is the search's target entries, wired in app/.
class CTargetLookup {
 public:
  virtual ~CTargetLookup() = default;
  virtual bool FindResNum(const char* pszPath, uint32_t dwRevision, int* pnResNum) const = 0;
};

// The same as a function (tests).
typedef bool (*TARGET_LOOKUP)(const char* pszPath, uint32_t dwRevision, int* pnResNum);

// The files revised in one run, by identity: a file met again under another
// path is not revised a second time.
class CRevisedFileSet {
 public:
  bool Contains(const CFileId& id) const;
  // False only when memory runs out.
  bool Add(const CFileId& id);

 private:
  std::vector<CFileId> m_aIds;
};

// Results of RecoverPendingRevision.
enum class ERecover {
  kNone = 0,      // nothing was pending (or only files of a run that died
                  // before the installed file changed: removed)
  kRestored = 1,  // an installed file was put back to its original bytes
  kRefused = 2,   // a record or copy was not used: a folder under one of the
                  // journal's names is not ours, a record or copy is not
                  // ours or fails its checks (removed when it fails them),
                  // the recorded file is gone or another file has its path
                  // (removed), or the recorded file is held or read-only (kept)
  kFailed = 3,    // a record or copy could not be opened, allocated or read
                  // just now, or the original could not be written back (kept)
};

// At the start of the program, before the search: a run that died while an
// installed file was being overwritten left the original's copy and its
// record in the journal folder (CRevisionJournal). The copy is checked
// against the record's digest and written back through one held handle on
// the recorded file (same identity, no link at its last name), verified,
// and the journal's files removed. The worst result of all records found.
ERecover RecoverPendingRevision();

// One revision, in stages: the installed font read (CInstalledFont), the
// patch loaded (CMakeSabunData, made only from bytes that pass its checks),
// the revised font assembled from those two (CFontAssembly, no files), and
// the replacement of the installed file (Revise: journal, write, read-back).
// The members keep the names and codes the rest of the program and its
// tests know; each is a thin step over the stages.
class COpenTypeManager : public COpenTypeObject {
 public:
  COpenTypeManager();
  ~COpenTypeManager() override;
  COpenTypeManager(const COpenTypeManager&) = delete;
  COpenTypeManager& operator=(const COpenTypeManager&) = delete;

  // Revises the installed font at pszPath (installed revision dwRevision).
  // Returns a revision result code (ReviseCode of an ERevise). The patch
  // resource number comes from the target lookup the manager was given;
  // without one the font has no patch (1). Nothing is thrown.
  int Revise(const char* pszPath, uint32_t dwRevision, PROGRESS_CALLBACK pfnCallback,
             void* pWindow, int nTotal, int nIndex);

  // Revise with another target lookup (tests).
  int Revise(const char* pszPath, uint32_t dwRevision, TARGET_LOOKUP pfnLookup,
             PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

  // The run's record of revised files: a file found in it is not revised
  // again and counts as done (kOk); a file revised is added to it.
  void SetRevisedFiles(CRevisedFileSet* pFiles) { m_pRevisedFiles = pFiles; }

  // The target lookup of Revise (not owned: it outlives the revisions).
  void SetTargetLookup(const CTargetLookup* pLookup) { m_pTargetLookup = pLookup; }

  // Font name (fifth name record, zero-terminated, pszName holds >= 255 bytes)
  // and head fontRevision of the file at pszPath. False when unreadable.
  bool ReadFontIdentity(const char* pszPath, uint32_t* pdwRevision, char* pszName);

  // Frees the buffers, the table objects and the patch. The licence strings,
  // the header and the expected word sum stay.
  void Reset();

  // Reads the whole installed file (opened without sharing) and makes one
  // table object per directory record. kOk, kFailed (unreadable or refused)
  // or kCancelled. Reports 10, 20 and 30 only when pWindow is given.
  ERevise ReadInstalledFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                            int nTotal, int nIndex);

  // Keeps the name ID 13 strings of the name table whose 16-byte directory
  // record pRecord lies in the installed bytes. True when both were found.
  bool CaptureLicenceStrings(const uint8_t* pRecord) { return m_Installed.CaptureLicenceStrings(pRecord); }

  // Clears both licence strings and captures them from the first name table
  // in directory order that holds both. False when none does.
  bool CaptureAllLicenceStrings();

  // First table in directory order whose tag string is pszTag; null if none.
  CTagObject* FindTable(const char* pszTag) const { return m_Installed.FindTable(pszTag); }

  // Loads FONT_PA nResNum, assembles the revised font and writes it to a new
  // temporary file, held open until Revise ends. pszTempPath (MAX_PATH bytes)
  // receives the file's name (another random number when a name is taken).
  // The assembled font stays on success. kOk, kBadPatch, kCancelled,
  // kLoadFailed, kNoName, kNoHead or kTempFailed.
  EBuild BuildRevisedFont(const char* pszPath, int nResNum, char* pszTempPath,
                          PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

  // The assembly (CFontAssembly::Assemble) from the installed font and the
  // loaded patch, reporting 65 and 75. kBadPatch also when no patch is
  // loaded.
  EBuild AssembleRevisedFont(const CRevisionProgress& progress);

  // Name ID 13 strings into the revised name table, and its checksum.
  // kOk, kCancelled or kNoName (kBadPatch when the table is malformed).
  EBuild WriteLicenceStrings(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                             int nTotal, int nIndex);

  // head checksum and checkSumAdjustment of the revised font. kOk,
  // kCancelled or kNoHead (kBadPatch when the table is too short).
  EBuild UpdateChecksums(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                         int nTotal, int nIndex);

  // Reads the replaced file back through its held handle and compares it with
  // the assembled font: the word sum with the expected word sum, and every
  // byte. kOk, kReadbackFailed (unreadable or empty) or kVerifyMismatch.
  ERevise VerifyFile(CInstalledFile* pFile);

  // ReadFontIdentity on a file held in memory (the search reads it through
  // the handle it checked; the native tools compare it with a patch header).
  static bool ReadFontIdentityFromBytes(const uint8_t* pFile, size_t nFile, uint32_t* pdwRevision,
                                        char* pszName) {
    return CInstalledFont::ReadIdentity(pFile, nFile, pdwRevision, pszName);
  }

  // Sum of the floor(n / 4) big-endian 32-bit words from pBytes on.
  static uint32_t WordSum(const uint8_t* pBytes, size_t nSize);

  // The whole revision on bytes, without files, resources or progress: the
  // installed font and the patch file in memory, the revised font into
  // *pabRevised (as one buffer, copied out of the pieces). kOk; kBadPatch
  // (installed font refused, licence strings missing, patch not for this
  // font or not fitting); kLoadFailed; kNoName or kNoHead. Used by the
  // native tools. Nothing is thrown.
  EBuild BuildRevisedBytes(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                           size_t nPatch, std::vector<uint8_t>* pabRevised);

  // The installed font's bytes as the installed font (borrowed: the caller
  // keeps them), its tables read. kOk or kFailed.
  ERevise BorrowInstalledFont(const uint8_t* pInstalled, size_t nInstalled);

  // The assembly from a patch's bytes, once the installed font's tables are
  // read and its licence strings kept: reports 40, loads the patch
  // (kLoadFailed when pPatch is null or the patch is malformed), reports 55,
  // then assembles (reports 65 and 75). The one path of every revision:
  // Revise (through BuildRevisedFont), BuildRevisedBytes (fuzzing, tests,
  // fontpatch make's check) and AssembleFromPatch (fontpatch apply). The
  // patch is read where it lies.
  EBuild LoadAndAssemble(const uint8_t* pPatch, size_t nPatch, const CRevisionProgress& progress);

  // With the installed font's tables read (ReadInstalledFont or
  // BorrowInstalledFont): keeps its licence strings, then LoadAndAssemble
  // without progress reports. kOk, kBadPatch, kLoadFailed, kNoName or kNoHead
  // (kBadPatch when memory runs out: nothing is thrown). The revised font
  // points into the installed bytes and into pPatch, read where it lies, so
  // the caller keeps pPatch while it uses the font.
  EBuild AssembleFromPatch(const uint8_t* pPatch, size_t nPatch);

  // What the stages hold, to read.
  const CInstalledFont& Installed() const { return m_Installed; }
  const CRevisedFont& RevisedFont() const { return m_RevisedFont; }
  const CMakeSabunData* Patch() const { return m_pPatch.get(); }
  uint32_t ExpectedWordSum() const { return m_dwExpectedWordSum; }
  // Why the last refusal (kBadPatch, kLoadFailed, kNoName, kNoHead, or a
  // revision's kFailed) was made; kNone otherwise.
  ERefusal Refusal() const { return m_eRefusal; }

 private:
  // Tests set up states that no input reaches (a font without a name table
  // after assembly, a word sum that differs) through this.
  friend struct CManagerTestAccess;

  // Revise with the lookup given (null: no target entry fits).
  int ReviseThrough(const char* pszPath, uint32_t dwRevision, const CTargetLookup* pLookup,
                    PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);
  ERevise ReviseFont(const char* pszPath, uint32_t dwRevision, const CTargetLookup* pLookup,
                     const CRevisionProgress& progress);
  // The replacement, once the revised font is built: the installed file
  // checked and held, its original bytes kept in the journal, the font
  // written through the held handle, report 100, the read-back; a font that
  // does not verify is put back.
  ERevise ReplaceInstalledFile(const char* pszPath, const CRevisionProgress& progress);
  // BuildRevisedFont with the run's progress.
  EBuild BuildRevisedFont(char* pszTempPath, int nResNum, const CRevisionProgress& progress);
  // The temporary font file, created new under a fresh name and held.
  EBuild WriteTempFile(char* pszTempPath);
  EBuild BuildRevisedBytesOrThrow(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                                  size_t nPatch, std::vector<uint8_t>* pabRevised);
  // Records why, and answers eCode.
  template <typename E>
  E Refuse(ERefusal eRefusal, E eCode) {
    m_eRefusal = eRefusal;
    return eCode;
  }

  ERefusal m_eRefusal = ERefusal::kNone;
  CInstalledFont m_Installed;
  // The assembled font: pieces of the installed bytes, of the patch and of
  // its own (revise/RevisedFont.h), freed with the manager's buffers.
  CRevisedFont m_RevisedFont;
  std::unique_ptr<CMakeSabunData> m_pPatch;
  uint32_t m_dwExpectedWordSum = 0;
  CTempFontFile m_TempFile;         // from BuildRevisedFont to the end of Revise
  CInstalledFile m_InstalledFile;   // from the check before the write to the end of Revise
  CRevisionJournal m_Journal;       // the original's copy while the installed file may differ from it
  bool m_bInstalledWritten = false; // the installed file may hold other bytes than it did
  CRevisedFileSet* m_pRevisedFiles = nullptr;
  const CTargetLookup* m_pTargetLookup = nullptr;
};
