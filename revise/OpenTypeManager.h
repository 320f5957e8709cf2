// Revision manager: reads one installed font, revises it from its patch,
// replaces the installed file and verifies it.
//
// Used by search/ (ReadFontIdentity) and app/ (Revise).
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
#include "revise/FileIO.h"
#include "revise/RevisedFont.h"
#include "revise/SortArray.h"

class CMakeSabunData;
class CSabunTagObject;

// Progress callback: (overall %, current %, text1, text2, progress window).
// A text is a Shift-JIS string, a string-table id below 0x10000, or null.
// Returns 1 when the user confirmed a cancel.
typedef int (*PROGRESS_CALLBACK)(int nOverall, int nCurrent, const char* pszText1,
                                 const char* pszText2, void* pWindow);

// Target lookup: for a candidate's full path and installed revision, the
// FONT_PA resource number of its target entry in *pnResNum; false when no
// target entry fits.
typedef bool (*TARGET_LOOKUP)(const char* pszPath, uint32_t dwRevision, int* pnResNum);

// Revision result codes returned by COpenTypeManager::Revise.
enum {
  REVISE_OK = 0,
  REVISE_FAILED = 1,
  REVISE_CANCELLED = 6,
  REVISE_COPY_FAILED = 10,
  REVISE_READBACK_FAILED = 12,
  REVISE_VERIFY_MISMATCH = 13,
};

// Codes of BuildRevisedFont and of the assembly steps; Revise reports every
// one but 0 and 6 as REVISE_FAILED.
enum {
  BUILD_OK = 0,
  BUILD_BAD_PATCH = 1,      // the patch does not fit the installed font
  BUILD_CANCELLED = 6,
  BUILD_LOAD_FAILED = 7,    // the patch cannot be loaded
  BUILD_NO_NAME = 8,        // the revised font has no name table
  BUILD_NO_HEAD = 9,        // the revised font has no head table
  BUILD_TEMP_FAILED = 11,   // the temporary font file cannot be created
};

// Current percent of each progress report of one font.
enum {
  PROGRESS_FILE_READ = 10,
  PROGRESS_HEADER_READ = 20,
  PROGRESS_TAGS_READ = 30,
  PROGRESS_PATCH_OPEN = 40,
  PROGRESS_PATCH_LOADED = 55,
  PROGRESS_LICENCE = 65,
  PROGRESS_CHECKSUM = 75,
  PROGRESS_WRITE_TEMP = 90,
  PROGRESS_COPIED = 100,
};

// The word sum of every revised font built from a well-formed patch whose
// length is a multiple of four.
constexpr uint32_t kFontChecksumMagic = 0xB1B0AFBA;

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
  kRefused = 2,   // a record or copy was not used: the journal folder is
                         // not safe, a copy fails its digest (removed), or the
                         // recorded file cannot be opened as the one recorded (kept)
  kFailed = 3,    // the original could not be written back (kept)
};

// At the start of the program, before the search: a run that died while an
// installed file was being overwritten left the original's copy and its
// record in the journal folder (CRevisionJournal). The copy is checked
// against the record's digest and written back through one held handle on
// the recorded file (same identity, no link at its last name), verified,
// and the journal's files removed. The worst result of all records found.
ERecover RecoverPendingRevision();

class COpenTypeManager : public COpenTypeObject {
 public:
  COpenTypeManager();
  ~COpenTypeManager() override;
  COpenTypeManager(const COpenTypeManager&) = delete;
  COpenTypeManager& operator=(const COpenTypeManager&) = delete;

  // Revises the installed font at pszPath (installed revision dwRevision).
  // Returns one of the REVISE_* codes. Windows tree only: the patch resource
  // number comes from the search object's target lookup. Nothing is thrown.
  int Revise(const char* pszPath, uint32_t dwRevision, PROGRESS_CALLBACK pfnCallback,
             void* pWindow, int nTotal, int nIndex);

  // Revise with another target lookup (tests).
  int Revise(const char* pszPath, uint32_t dwRevision, TARGET_LOOKUP pfnLookup,
             PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

  // The run's record of revised files: a file found in it is not revised
  // again and counts as done (REVISE_OK); a file revised is added to it.
  void SetRevisedFiles(CRevisedFileSet* pFiles) { m_pRevisedFiles = pFiles; }

  // Font name (fifth name record, zero-terminated, pszName holds >= 255 bytes)
  // and head fontRevision of the file at pszPath. False when unreadable.
  bool ReadFontIdentity(const char* pszPath, uint32_t* pdwRevision, char* pszName);

  // Frees the buffers, the table objects and the patch. The licence strings,
  // the header and the expected word sum stay.
  void Reset();

  // Reads the whole installed file (opened without sharing) and makes one
  // table object per directory record. 0, 1 (unreadable or refused) or 6.
  // Reports 10, 20 and 30 only when pWindow is given.
  int ReadInstalledFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                        int nTotal, int nIndex);

  // Keeps the name ID 13 strings of the name table whose 16-byte directory
  // record pRecord lies in the whole-file buffer. True when both were found.
  bool CaptureLicenceStrings(const uint8_t* pRecord);

  // Clears both licence strings and captures them from the first name table
  // in directory order that holds both. False when none does.
  bool CaptureAllLicenceStrings();

  // First table in directory order whose tag string is pszTag; null if none.
  CTagObject* FindTable(const char* pszTag) const;

  // Loads FONT_PA nResNum, assembles the revised font and writes it to a new
  // temporary file, held open until Revise ends. pszTempPath (MAX_PATH bytes)
  // receives the file's name (another random number when a name is taken).
  // The assembled font stays in m_RevisedFont on success. 0, 1, 6, 7, 8, 9
  // or 11.
  int BuildRevisedFont(const char* pszPath, int nResNum, char* pszTempPath,
                       PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);

  // Lays the revised font out in m_RevisedFont from the installed tables and
  // the loaded patch, writes the licence strings and recomputes the checksums
  // (reports 65 and 75). 0, 1, 6, 8 or 9; 1 also when the installed font's
  // name or fontRevision is not the patch's, or memory runs out.
  int AssembleRevisedFont(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                          int nTotal, int nIndex);

  // Name ID 13 strings into the revised name table, and its checksum. 0, 6 or 8.
  int WriteLicenceStrings(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                          int nTotal, int nIndex);

  // head checksum and checkSumAdjustment of the revised font. 0, 6 or 9.
  int UpdateChecksums(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow,
                      int nTotal, int nIndex);

  // Reads the replaced file back through its held handle and compares it with
  // the assembled font (m_RevisedFont): the word sum with the expected word
  // sum, and every byte. REVISE_OK, REVISE_READBACK_FAILED (unreadable or
  // empty) or REVISE_VERIFY_MISMATCH.
  int VerifyFile(CInstalledFile* pFile);

  // ReadFontIdentity on a file held in memory (the native tools compare it
  // with a patch header before applying the patch).
  static bool ReadFontIdentityFromBytes(const uint8_t* pFile, size_t nFile, uint32_t* pdwRevision,
                                        char* pszName);

  // Sum of the floor(n / 4) big-endian 32-bit words from pBytes on.
  static uint32_t WordSum(const uint8_t* pBytes, size_t nSize);

  // The whole revision on bytes, without files, resources or progress: the
  // installed font and the patch file in memory, the revised font into
  // *pabRevised (as one buffer, copied out of the pieces). 0; 1 (installed
  // font refused, licence strings missing, patch not for this font or not
  // fitting); 7 (patch not loadable); 8 or 9. Used by the native tools.
  int BuildRevisedBytes(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                        size_t nPatch, std::vector<uint8_t>* pabRevised);

  // (BuildRevisedBytes catches what this throws: a failed allocation.)
  int BuildRevisedBytesOrThrow(const uint8_t* pInstalled, size_t nInstalled, const uint8_t* pPatch,
                               size_t nPatch, std::vector<uint8_t>* pabRevised);

  // Overall percent of a report: the integer and the floating-point forms.
  static int OverallInteger(int nCurrent, int nTotal, int nIndex);
  static int OverallFloat(int nCurrent, int nTotal, int nIndex);

  // The installed font's bytes: the whole-file buffer, or the caller's bytes
  // that BuildRevisedBytes borrows.
  const uint8_t* Installed() const { return m_pInstalled != nullptr ? m_pInstalled : m_pWholeFile.get(); }

  // The assembly from a patch's bytes, once the installed font's tables are
  // read and its licence strings kept: reports 40, loads the patch (7 when
  // pPatch is null or the patch is malformed), reports 55, then assembles
  // (reports 65 and 75). The one path of every revision: Revise (through
  // BuildRevisedFont), BuildRevisedBytes (fuzzing, tests, fontpatch make's
  // check) and AssembleFromPatch (fontpatch apply). The patch is read where
  // it lies (CMakeSabunData::LoadFromBytes).
  int LoadAndAssemble(const uint8_t* pPatch, size_t nPatch, const char* pszPath, PROGRESS_CALLBACK pfnCallback,
                      void* pWindow, int nTotal, int nIndex);

  // With the installed font's tables read (ReadInstalledFont, or the bytes
  // BuildRevisedBytes borrows): keeps its licence strings, then
  // LoadAndAssemble without progress reports. 0, 1, 7, 8 or 9 (1 when memory
  // runs out: nothing is thrown). The revised font is m_RevisedFont; it
  // points into the installed bytes and into pPatch, read where it lies, so
  // the caller keeps pPatch while it uses the font.
  int AssembleFromPatch(const uint8_t* pPatch, size_t nPatch);

  // Why the last refusal (result 1, 7, 8, 9) was made; kNone otherwise.
  ERefusal m_eRefusal = ERefusal::kNone;

  // Fields, as the manager's data model has them.
  int32_t m_nInstalledLength = 0;
  std::unique_ptr<uint8_t[]> m_pWholeFile;  // installed length + 1 bytes
  COpenTypeHeader m_Header;
  // The assembled font: pieces of the installed bytes, of the patch and of
  // its own (revise/RevisedFont.h), freed with the manager's buffers.
  CRevisedFont m_RevisedFont;
  uint32_t m_dwRevisedLength = 0;  // the patch's revised font length
  // Licence strings at their real length (a Windows UTF-16 text may well be
  // longer than 255 bytes); a longer record gets zero bytes after them.
  std::vector<uint8_t> m_abMacLicence;
  std::vector<uint8_t> m_abWinLicence;
  CSortArray<CTagObject> m_aTables;  // directory order
  std::unique_ptr<CMakeSabunData> m_pPatch;
  uint32_t m_dwExpectedWordSum = 0;
  CFileId m_idInstalled;  // the installed file as ReadInstalledFont opened it

 private:
  // What the assembly plans: each directory index's patch entry and
  // installed table.
  using CTablePlan = std::vector<std::pair<const CSabunTagObject*, CTagObject*>>;

  int ReviseFont(const char* pszPath, uint32_t dwRevision, TARGET_LOOKUP pfnLookup,
                 PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal, int nIndex);
  // The replacement, once the revised font is built: the installed file
  // checked and held, its original bytes kept in the journal, the font
  // written through the held handle, report 100, the read-back; a font that
  // does not verify is put back. A REVISE_* code.
  int ReplaceInstalledFile(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal,
                           int nIndex);
  // One progress report; 1 when the user asked to stop. A null callback never
  // stops.
  static int Report(PROGRESS_CALLBACK pfnCallback, void* pWindow, const char* pszPath,
                    int nOverall, int nCurrent, const char* pszStepFormat);
  // The revised directory record of the first table tagged pszTag among the
  // installed font's numTables, or null (also when the revised font is
  // shorter than its directory).
  uint8_t* FindRevisedRecord(const char* pszTag);
  // kNone when the installed font's identity (fifth name record, head
  // fontRevision) equals the loaded patch's font name and installed revision.
  ERefusal CheckFontOfPatch() const;
  // ReadInstalledFont from the offset table on, with the whole-file buffer
  // filled: reports 20 and 30 (when pWindow is given), table objects.
  int ReadTables(const char* pszPath, PROGRESS_CALLBACK pfnCallback, void* pWindow, int nTotal,
                 int nIndex);
  void ReleaseRevisedFont();
  // The revised tables of the plan (patch entry, installed table, one per
  // directory index) fit a font of nRevised bytes: each inside it, every
  // copy reading inside its installed table, none over the offset table, the
  // directory or another table, and the font no longer than its last
  // table's end rounded up to four, nor than a font the program reads.
  // Zero runs (gaps, tails, tables without records) are let through.
  // kNone, or why the layout is refused.
  static ERefusal CheckLayout(const CTablePlan& aPlan, size_t nRevised);
  // The first steps of AssembleRevisedFont, each kNone or why the patch is
  // refused: the plan (the patch fits the installed font: counts, identity,
  // one installed table per directory index, CheckLayout), every planned
  // table built (CTagObject::BuildRevised) inside the font, and the font
  // laid out as pieces (throws only a failed allocation).
  ERefusal PlanTables(CTablePlan* paPlan);
  static ERefusal BuildPlannedTables(const CTablePlan& aPlan, size_t nRevised);
  ERefusal LayOutRevisedFont(size_t nRevised);
  // The offset table and every table's directory record, from the header
  // and the tables' revised fields, into the font's first bytes.
  void WriteRevisedDirectory(uint8_t* pFont) const;
  // Reads the file at pszPath whole into the whole-file buffer through
  // *pFile, opened here without sharing and left open for the caller, and
  // takes its identity. REVISE_OK or REVISE_FAILED with a reason.
  int ReadWholeFile(const char* pszPath, CFontFile* pFile);
  // Records why, and answers nCode.
  int Refuse(ERefusal eRefusal, int nCode) {
    m_eRefusal = eRefusal;
    return nCode;
  }

  const uint8_t* m_pInstalled = nullptr;  // borrowed installed bytes, or null
  CTempFontFile m_TempFile;         // from BuildRevisedFont to the end of Revise
  CInstalledFile m_InstalledFile;   // from the check before the write to the end of Revise
  CRevisionJournal m_Journal;       // the original's copy while the installed file may differ from it
  bool m_bInstalledWritten = false; // the installed file may hold other bytes than it did
  CRevisedFileSet* m_pRevisedFiles = nullptr;
};
