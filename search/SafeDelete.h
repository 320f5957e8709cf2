// Deletion of the download-folder copies that the search collected. The
// program runs with administrator rights, so a path that led to a plain file
// at search time must not lead anywhere else when it is deleted.
#pragma once

// Results of DeleteDownloadFile.
enum {
  SAFE_DELETE_OK = 0,
  SAFE_DELETE_BAD_PATH = 1,      // not a full path "X:\...\name": untouched
  SAFE_DELETE_LINKED_FOLDER = 2, // a folder on the way is a link, junction or not a folder: untouched
  SAFE_DELETE_NOT_PLAIN = 3,     // missing, a folder, a reparse point or read-only now: untouched
  SAFE_DELETE_FAILED = 4,        // it passed every check, but the deletion failed
};

// Deletes the file at pszPath (Shift-JIS, drive-rooted) only when every
// folder on its way is a real folder (no reparse point) and the file itself
// is still a plain, writable file. The folders are held open, without
// delete sharing, until the file is gone, so that none of them can be
// renamed or swapped for a link in between; the file is deleted through the
// handle that was checked. Deletes nothing else.
int DeleteDownloadFile(const char* pszPath);
