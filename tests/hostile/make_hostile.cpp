// Writes the hostile corpus: <dir>/<case>.otf (installed font) and
// <dir>/<case>.pa (patch) for every case, cases.txt (one line per case:
// resource number, name, "refused" or "revised"), and hostile.rc, which
// embeds every patch as a Japanese FONT_PA resource numbered from 4000 in
// case order. Runs natively and under Wine.
// Usage: make_hostile DIR [RC_DIR]   (RC_DIR: DIR as the resource compiler
// sees it; DIR itself by default)
#include <cstdio>
#include <string>
#include <vector>

#include "tests/hostile/HostileCases.h"
#include "tests/support/Files.h"

using testsupport::WriteFileBytes;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_hostile DIR [RC_DIR]\n");
    return 2;
  }
  const std::string strDir = argv[1];
  const std::string strRcDir = argc == 3 ? argv[2] : strDir;
  const std::vector<hostile::CHostileCase> aCases = hostile::MakeHostileCases();
  std::string strRc = "LANGUAGE 17, 1\n";
  std::string strList;
  bool bOk = true;
  for (size_t i = 0; i < aCases.size(); ++i) {
    const hostile::CHostileCase& c = aCases[i];
    bOk &= WriteFileBytes(strDir + "/" + c.m_strName + ".otf", c.m_abInstalled);
    bOk &= WriteFileBytes(strDir + "/" + c.m_strName + ".pa", c.m_abPatch);
    const std::string strNumber = std::to_string(hostile::kFirstResource + i);
    strRc += strNumber + " FONT_PA \"" + strRcDir + "/" + c.m_strName + ".pa\"\n";
    strList += strNumber + " " + c.m_strName + (c.m_bRefused ? " refused\n" : " revised\n");
  }
  bOk &= testsupport::WriteFileString(strDir + "/cases.txt", strList);
  bOk &= testsupport::WriteFileString(strDir + "/hostile.rc", strRc);
  if (!bOk) {
    std::fprintf(stderr, "make_hostile: cannot write the corpus under %s\n", strDir.c_str());
    return 1;
  }
  std::printf("%zu cases in %s\n", aCases.size(), strDir.c_str());
  return 0;
}
