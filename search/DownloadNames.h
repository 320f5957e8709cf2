// The nine download file names of this build: where the maker's download
// service leaves its copies of the target fonts. The names are product data.
#pragma once

#if defined(PLINTH_HAVE_DOWNLOAD_NAMES)
#include "download_names.h"
#define PLINTH_DOWNLOAD_NAMES_TABLE PLINTH_DOWNLOAD_NAMES
#else
// Used until the build supplies the names from its update data.
#define PLINTH_DOWNLOAD_NAMES_TABLE \
  { "20181", "20182", "20183", "20184", "20185", "20186", "20187", "20188", "20189" }
#endif
