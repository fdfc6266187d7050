# The bundle a player unpacks straight into the game's base folder: the
# two programs, the player's guide and the licences, with no folder of their
# own around them, and no file a game folder may already hold (a player's
# autoexec.cfg, say): unpacking it replaces nothing of theirs.
# `cmake --build <tree> --target package` makes
# tapizor-<version>-linux-x86_64.tar.gz or -windows-x64.zip.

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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bundle/tapizor-guide.txt DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE-tapizor.txt)
# The inflater of the game's archive in tapizor-prepare.
install(FILES ${TAPIZOR_ZLIB_LICENSE} DESTINATION . RENAME LICENSE-zlib.txt)
if(WIN32)
  # The static C++ and threads runtimes inside tapizor.exe.
  install(FILES ${TAPIZOR_MINGW_LICENSE} DESTINATION . RENAME LICENSE-mingw-w64.txt)
  # The picture codecs built into tapizor-prepare.exe from Debian's sources:
  # each one's licence, and which source package and version it is.
  # Where this machine's Linux libraries (the Linux bundle's) are another
  # revision of the same source, bookworm-security's say, both are named.
  file(STRINGS ${TAPIZOR_WINDOWS_LIBS}/SOURCES.txt built)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}\n"
                  OUTPUT_VARIABLE installed ERROR_QUIET)
  set(codec_sources "")
  foreach(line IN LISTS built)
    string(REGEX REPLACE " .*" "" name "${line}")
    string(REGEX REPLACE ".* " "" version "${line}")
    string(REGEX MATCH "(^|\n)${name} ([^\n]+)" linux "${installed}")
    if(linux AND NOT CMAKE_MATCH_2 STREQUAL version)
      string(APPEND line " (this release's Linux bundle: ${CMAKE_MATCH_2})")
    endif()
    string(APPEND codec_sources "${line}\r\n")  # CR LF for Notepad
  endforeach()
  set(text
"tapizor-prepare.exe has these libraries built into it, each compiled
unchanged from Debian 12's source package of the version named (with
Debian's patches), statically, by scripts/windows-libs in tapizor's
source. Each one's licence is in this folder under the source package's
name. libheif and libde265 are under the GNU LGPL version 3: their source
is the Debian source package named below, to be had from
https://snapshot.debian.org/ or with \"apt-get source PACKAGE=VERSION\";
tapizor's own source is public, so tapizor-prepare.exe may be rebuilt and
relinked with changed versions of them (README.md, \"On Windows\").
jbigkit (JBIG-KIT, for libtiff's JBIG pictures) is under the GNU GPL
version 2 or later, so tapizor-prepare.exe as a whole is passed on under
its terms, which tapizor's own licence (MIT) allows: the source of all of
it is public, tapizor's own and the Debian source packages named below.
zlib is Debian's libz-mingw-w64-dev (LICENSE-zlib.txt beside this folder).

")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bundle/SOURCES.txt "${text}${codec_sources}")
  install(DIRECTORY ${TAPIZOR_WINDOWS_LIBS}/licences/ DESTINATION licences)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bundle/SOURCES.txt DESTINATION licences)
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
