// Revision manager: reads one installed font, revises it from its patch,
// replaces the installed file and verifies it.
//
// Contract used by search/ (ReadFontIdentity) and app/ (Revise). The owner of
// revise/ fills in the rest of the class; these signatures stay as they are.
#pragma once

#include <cstdint>

#include "otf/OpenType.h"

// Progress callback: (overall %, current %, text1, text2, progress window).
// A text is a Shift-JIS string, a string-table id below 0x10000, or null.
// Returns 1 when the user confirmed a cancel.
typedef int (*PROGRESS_CALLBACK)(int nOverall, int nCurrent, const char* pszText1,
                                 const char* pszText2, void* pWindow);

// Revision result codes returned by COpenTypeManager::Revise.
enum {
  REVISE_OK = 0,
  REVISE_FAILED = 1,
  REVISE_CANCELLED = 6,
  REVISE_COPY_FAILED = 10,
  REVISE_READBACK_FAILED = 12,
  REVISE_VERIFY_MISMATCH = 13,
};

class COpenTypeManager : public COpenTypeObject {
 public:
  COpenTypeManager();
  ~COpenTypeManager() override;

  // Revises the installed font at pszPath (installed revision dwRevision).
  // Returns one of the REVISE_* codes.
  int Revise(const char* pszPath, uint32_t dwRevision, PROGRESS_CALLBACK pfnCallback,
             void* pWindow, int nTotal, int nIndex);

  // Font name (fifth name record, zero-terminated, pszName holds >= 255 bytes)
  // and head fontRevision of the file at pszPath. False when unreadable.
  bool ReadFontIdentity(const char* pszPath, uint32_t* pdwRevision, char* pszName);

  // ... the rest of the manager (owned by revise/)
};
