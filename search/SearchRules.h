// Byte rules of the search: file-name splitting, the name test, the download
// folder markers and the classification of the Windows version. No Windows
// calls here, so the rules are tested natively too.
#pragma once

#include <cstddef>
#include <cstdint>

// Paths and names split by the system's lead-byte rule (IsPathLeadByte with
// the functions of paths/PathRules.h): a trail byte may be 0x5C, so
// separators and markers are only looked for at character starts.

// Splits a file name (no folder) into its base name and extension (from the
// last dot on, wherever it stands). False when the base name does not fit
// into nBaseSize bytes with its zero; pszBase then holds an empty string.
bool SplitBaseName(const char* pszFileName, char* pszBase, size_t nBaseSize, const char** ppszExt);

// Longest base name the name test looks at (bytes, without the zero).
enum { MAX_BASE_NAME = 255 };

// Name test: a file named F.ext fits the base name B (n bytes) when ext is
// exactly ".otf", F starts with B and F is n, n + 2 or n + 3 bytes long.
bool FileNameFits(const char* pszFileName, const char* pszBaseName);

// Full path of a file found in one of the maker's download folders: a marker
// that begins more than 5 bytes after the start of the path.
bool IsDownloadFolderPath(const char* pszPath);

// The nine download file names of this build.
constexpr int kDownloadFileNames = 9;
const char* GetDownloadName(int i);
bool IsDownloadName(const char* pszFileName);

// System codes.
enum {
  SYSTEM_VISTA = 7,
  SYSTEM_WIN7 = 8,
  SYSTEM_WIN81 = 10,
  SYSTEM_WIN10 = 11,
  SYSTEM_QUERY_FAILED = 1000,
  SYSTEM_OLD = 1001,
  SYSTEM_UNSUPPORTED = 1002,
};

// Classifies the version data that GetVersionExA reports.
int ClassifySystem(uint32_t dwPlatformId, uint32_t dwMajor, uint32_t dwMinor);
