// Which folder the journal writes in, the same at every file edge: the
// program's folder when it is ours, else the first of ours beside it, else
// one made new. Each edge lists, opens, checks and makes folders its own way
// (FolderNames, OpenFolderNamed, MakeFolderNamed).
#include <string>
#include <vector>

#include "paths/TempName.h"
#include "revise/FileIO.h"

EJournalFolder CRevisionJournal::OpenFolder(bool bCreate) {
  std::vector<std::string> aNames;
  if (!FolderNames(&aNames) || aNames.empty()) return EJournalFolder::kUnsafe;
  EJournalFolder eOwn = EJournalFolder::kMissing;
  for (size_t i = 0; i < aNames.size(); ++i) {
    const EJournalFolder e = OpenFolderNamed(aNames[i]);
    if (e == EJournalFolder::kOk) return e;
    if (i == 0) eOwn = e;
  }
  if (!bCreate) return eOwn;
  // The program's folder when its name is free; else (taken by somebody,
  // or made and refused) one of a name nobody can foresee, made new.
  const std::string strBase = aNames.front();
  bool bTaken = false;
  if (eOwn == EJournalFolder::kMissing && MakeFolderNamed(strBase, &bTaken) &&
      OpenFolderNamed(strBase) == EJournalFolder::kOk) {
    return EJournalFolder::kOk;
  }
  for (int nAttempt = 0; nAttempt < kUnguessableTempNameAttempts; ++nAttempt) {
    char szHex[33];
    if (!MakeUnguessableHex(szHex)) break;
    const std::string strName = strBase + "-" + szHex;
    if (!MakeFolderNamed(strName, &bTaken)) {
      if (bTaken) continue;
      break;
    }
    return OpenFolderNamed(strName);
  }
  return EJournalFolder::kUnsafe;
}
