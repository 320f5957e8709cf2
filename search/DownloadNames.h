// The nine download file names of this build: where the maker's download
// service leaves its copies of the target fonts. The names are product data:
// the build takes them from its update data (download_names.h, made from
// download-names.txt); the table below stands in where there is none.
#pragma once

#if defined(PLINTH_HAVE_DOWNLOAD_NAMES)
#include "download_names.h"
#define PLINTH_DOWNLOAD_NAMES g_szDownloadNames
static_assert(sizeof g_szDownloadNames / sizeof g_szDownloadNames[0] == 9, "nine download file names");
#else
static const char g_szPlaceholderDownloadNames[9][260] = {
    "20181", "20182", "20183", "20184", "20185", "20186", "20187", "20188", "20189",
};
#define PLINTH_DOWNLOAD_NAMES g_szPlaceholderDownloadNames
#endif
