# COpenTypeManager and the Windows edges of revise/. Included at the end of
# revise/CMakeLists.txt.
#
# plinth_revise_manager: the manager without the search object's target
# lookup; enough for search/ (ReadFontIdentity, ReadHeader), the tests and
# the native tools. plinth_revise adds Revise as the program calls it.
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

if(PLINTH_WINDOWS)
  add_library(plinth_revise STATIC TargetLookup_win.cpp)
  # The one include of the search from revise/ (the target lookup).
  plinth_layer(plinth_revise revise otf paths search)
  # Revise finds its targets in the search object (TargetLookup_win.cpp), and
  # the search reads font identities and patch headers through the manager:
  # plinth_revise -> plinth_search -> plinth_revise_manager. plinth_search is
  # made in search/, after this folder.
  target_link_libraries(plinth_revise PUBLIC plinth_revise_manager plinth_search)
else()
  add_library(plinth_revise INTERFACE)
  target_link_libraries(plinth_revise INTERFACE plinth_revise_manager)
endif()
