# The bundle a player unpacks straight into the game's base folder: the
# two programs, the game config, the player's guide and the licences, with no
# folder of their own around them. `cmake --build <tree> --target package`
# makes tapizor-<version>-linux-x86_64.tar.gz or -windows-x64.zip.

# The guide is the README's section between its two marks, as plain text;
# with Windows line ends for the Windows bundle (Notepad).
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
string(REGEX MATCH "<!-- guide:[^\n]*-->\n(.*)<!-- end of guide -->" found "${readme}")
if(NOT found)
  message(FATAL_ERROR "README.md: the guide's marks are missing")
endif()
set(guide "tapizor ${PROJECT_VERSION}: the player's guide\n\n${CMAKE_MATCH_1}")
if(WIN32)
  string(REPLACE "\n" "\r\n" guide "${guide}")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bundle/tapizor-guide.txt "${guide}")

install(TARGETS tapizor tapizor-prepare RUNTIME DESTINATION .)
install(FILES game/autoexec.cfg ${CMAKE_CURRENT_BINARY_DIR}/bundle/tapizor-guide.txt DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE-tapizor.txt)
# The inflater of the game's archive in tapizor-prepare.
install(FILES ${TAPIZOR_ZLIB_LICENSE} DESTINATION . RENAME LICENSE-zlib.txt)
if(WIN32)
  # The static C++ and threads runtimes inside tapizor.exe.
  install(FILES ${TAPIZOR_MINGW_LICENSE} DESTINATION . RENAME LICENSE-mingw-w64.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tapizor-${PROJECT_VERSION}-windows-x64)
else()
  # The font built into tapizor.bin.
  install(FILES ${TAPIZOR_FONT_LICENSE} DESTINATION . RENAME LICENSE-DejaVu.txt)
  include(cmake/bundle-linux.cmake)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME tapizor-${PROJECT_VERSION}-linux-x86_64)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist)
set(CPACK_PACKAGE_VENDOR "tapizor")
include(CPack)
