# COpenTypeManager and the Windows edges of revise/. Included at the end of
# revise/CMakeLists.txt.
#
# plinth_revise_manager: the manager and the whole revision; search/ reads
# font identities and patch headers through it, app/ revises through it and
# gives it the search's target lookup (revise/ includes nothing above it).
set(_manager_sources
  OpenTypeManager.cpp OpenTypeManager.h OpenTypeRevise.cpp SabunResource.cpp
  InstalledFont.cpp InstalledFont.h Assembly.cpp Assembly.h Progress.cpp Progress.h
  ProgressTexts.h
  FileIO.h CrashPoints.cpp JournalFolder.cpp)
if(PLINTH_WINDOWS)
  list(APPEND _manager_sources FileIO_win.cpp SabunResource_win.cpp)
else()
  list(APPEND _manager_sources FileIO_posix.cpp SabunResource_posix.cpp)
endif()
add_library(plinth_revise_manager STATIC ${_manager_sources})
plinth_layer(plinth_revise_manager revise otf paths)
target_link_libraries(plinth_revise_manager PUBLIC plinth_revise_core plinth_otf plinth_paths)
if(PLINTH_WINDOWS)
  # The journal folder: the common program-data folder and its security.
  target_link_libraries(plinth_revise_manager PUBLIC shell32 advapi32)
endif()
