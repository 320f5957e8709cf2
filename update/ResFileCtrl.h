// The update definition: the embedded INI text (INIFILE 2000), written to a
// temporary .ini file held until release and read in memory with the
// private-profile functions' rules.
// search/, ui/ and app/ read the definition through it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "paths/Handle_win.h"
#include "update/ProfileText.h"

struct CFontEntry {
  char m_szOtfName[260];  // ".otf" file name, at most 255 bytes
  int m_nResNum;          // FONT_PA resource number as read
};

class CResFileCtrl {
 public:
  // hModule: the module whose INIFILE and FONT_PA resources make up the
  // definition; NULL means the executable itself. Nothing is read here.
  explicit CResFileCtrl(HMODULE hModule = NULL);
  virtual ~CResFileCtrl();  // deletes the temporary .ini (through its handle)

  int GetDeclaredCount() const;                  // MAXNUM of UPDATE_FONT as converted
  int GetEntryCount() const;                     // entries actually read
  const CFontEntry* GetFontEntry(int i) const;   // 0 <= i < GetEntryCount()

  void ReadFontTitles();                         // fills the start dialog's titles anew
  const std::vector<std::string>& GetFontTitles() const;

  // Writes the INIFILE resource to a new temporary .ini, held open until
  // release, and reads section UPDATE_FONT from the resource's bytes (what
  // the file holds). Called once, by GetResFileCtrl.
  void ReadUpdateFont();
  // Path of the temporary .ini; empty while there is none.
  const std::string& GetIniPath() const { return m_strIniPath; }

 private:
  CResFileCtrl(const CResFileCtrl&) = delete;
  CResFileCtrl& operator=(const CResFileCtrl&) = delete;

  bool WriteIniFile(const void* pData, DWORD dwSize);
  void DeleteIniFile();
  bool HasFontPatch(int nResNum) const;

  HMODULE m_hModule;
  std::vector<std::unique_ptr<CFontEntry>> m_arrFontEntry;
  CHandle m_IniFile;       // the temporary .ini, deleted when it closes
  std::string m_strIniPath;
  CProfileText m_Text;     // the definition, parsed
  int m_nDeclaredCount;
  int m_nEntryCount;
  std::vector<std::string> m_arrFontTitle;
};

// The one definition: created and read on first use.
CResFileCtrl* GetResFileCtrl();
// Deletes the temporary .ini, the entries and the object.
void ReleaseResFileCtrl();

// Module the next GetResFileCtrl reads from (NULL: the executable). Lets a
// test program or tool hand in a definition held by a resource DLL.
void SetResFileModule(HMODULE hModule);

// Byte-level helpers of the reading rules, exposed for tests.
// Decimal conversion like atoi (blanks, sign, leading digits; none gives 0),
// clamped to the int range instead of overflowing.
int ConvertDecimal(const char* psz);
// ".otf" name of a patch file name: a Windows path split into drive, folder,
// base name and extension (Shift-JIS aware), base name + ".otf". False when
// the result would exceed 255 bytes; szOtfName is then empty.
bool MakeOtfName(const char* pszPaFile, char (&szOtfName)[260]);
