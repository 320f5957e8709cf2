// The update definition: the embedded INI text (INIFILE 2000) read through a
// temporary .ini file.
//
// Contract used by search/, ui/ and app/. The owner of update/ fills in the
// rest; these signatures stay as they are.
#pragma once

#include <string>
#include <vector>

struct CFontEntry {
  char m_szOtfName[260];  // ".otf" file name, at most 255 bytes
  int m_nResNum;          // FONT_PA resource number as read
};

class CResFileCtrl {
 public:
  virtual ~CResFileCtrl();

  int GetDeclaredCount() const;                  // MAXNUM of UPDATE_FONT as converted
  int GetEntryCount() const;                     // entries actually read
  const CFontEntry* GetFontEntry(int i) const;   // 0 <= i < GetEntryCount()

  void ReadFontTitles();                         // fills the start dialog's titles anew
  const std::vector<std::string>& GetFontTitles() const;

  // ... (owned by update/)
};

// The one definition: created and read on first use.
CResFileCtrl* GetResFileCtrl();
// Deletes the temporary .ini, the entries and the object.
void ReleaseResFileCtrl();
