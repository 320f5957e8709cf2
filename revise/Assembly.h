// The third stage of a revision: the revised font assembled from the
// installed font (revise/InstalledFont.h) and a loaded patch (CMakeSabunData,
// made only from a patch that passed its checks). Nothing here touches a
// file: the result is the font's pieces (revise/RevisedFont.h) with the
// installed font's licence strings written and the checksums recomputed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "otf/OpenType.h"
#include "revise/InstalledFont.h"
#include "revise/Progress.h"
#include "revise/RevisedFont.h"

class CMakeSabunData;
class CSabunTagObject;

// The word sum of every revised font built from a well-formed patch whose
// length is a multiple of four.
constexpr uint32_t kFontChecksumMagic = 0xB1B0AFBA;

class CFontAssembly {
 public:
  // The font is laid into *pFont; the installed font's tables receive their
  // revised fields. All three outlive the assembly.
  CFontAssembly(CInstalledFont* pInstalled, const CMakeSabunData& patch, CRevisedFont* pFont)
      : m_installed(*pInstalled), m_patch(patch), m_font(*pFont) {}

  // Lays the revised font out from the installed tables and the patch,
  // writes the licence strings and recomputes the checksums (reports 65 and
  // 75). kOk, kBadPatch (also when the installed font's name or
  // fontRevision is not the patch's, or memory runs out), kCancelled,
  // kNoName or kNoHead. A font refused is left empty.
  EBuild Assemble(const CRevisionProgress& progress);

  // Why the last refusal was made; kNone otherwise.
  ERefusal Refusal() const { return m_eRefusal; }

 private:
  // What the assembly plans: each directory index's patch entry and
  // installed table.
  using CTablePlan = std::vector<std::pair<const CSabunTagObject*, CTagObject*>>;

  // Every range and length is checked before any table is built, so that a
  // patch that is refused allocates nothing; each step is kNone or why the
  // patch is refused. The plan: the patch fits the installed font (counts,
  // identity, one installed table per directory index, CheckLayout).
  ERefusal PlanTables(CTablePlan* paPlan) const;
  // kNone when the installed font's identity (fifth name record, head
  // fontRevision) equals the patch's font name and installed revision.
  ERefusal CheckFontOfPatch() const;
  // The revised tables of the plan fit a font of nRevised bytes: each inside
  // it, every copy reading inside its installed table, none over the offset
  // table, the directory or another table, and the font no longer than its
  // last table's end rounded up to four, nor than a font the program reads.
  // Zero runs (gaps, tails, tables without records) are let through.
  static ERefusal CheckLayout(const CTablePlan& aPlan, size_t nRevised);
  // Every planned table built (CTagObject::BuildRevised) inside the font.
  static ERefusal BuildPlannedTables(const CTablePlan& aPlan, size_t nRevised);
  // The font laid out as pieces: the directory, then the tables in the
  // order of their offsets, zeros between. Throws only a failed allocation.
  ERefusal LayOut(size_t nRevised);
  // The offset table and every table's directory record, from the header
  // and the tables' revised fields, into the font's first bytes.
  void WriteDirectory(uint8_t* pFont) const;

  CInstalledFont& m_installed;
  const CMakeSabunData& m_patch;
  CRevisedFont& m_font;
  ERefusal m_eRefusal = ERefusal::kNone;
};

// The two edits of an assembled font of nTables tables. Each answers kOk,
// kCancelled (when the report's answer asks to stop), or, with *peRefusal
// set, a refusal.
//
// The name ID 13 strings into the revised name table, and its checksum
// (report 65). kNoName when the font has no name table, kBadPatch when the
// table is malformed.
EBuild WriteLicenceStrings(CRevisedFont* pFont, int nTables, const std::vector<uint8_t>& abMacLicence,
                           const std::vector<uint8_t>& abWinLicence, const CRevisionProgress& progress,
                           ERefusal* peRefusal);
// The head checksum and checkSumAdjustment (report 75). kNoHead when the
// font has no head table, kBadPatch when it is too short.
EBuild UpdateChecksums(CRevisedFont* pFont, int nTables, const CRevisionProgress& progress, ERefusal* peRefusal);
