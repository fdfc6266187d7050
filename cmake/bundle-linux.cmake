# The Linux bundle runs from the game folder on any desktop Linux from 2022
# on: every shared library the two programs need beyond a desktop's base
# goes into lib/ beside them, found through their rpath ($ORIGIN/lib), with
# Qt's X11 platform plugin in plugins/ and a qt.conf that points Qt there.
# The libraries are found from the programs' own needs at install time, each
# given the rpath $ORIGIN (patchelf) so that they find each other whoever
# loads them, and each one's Debian licence goes into licences/. The
# libraries' contents are Debian's, unchanged but for that rpath.
#
# The base a player's system must have (never shipped): glibc (up to
# GLIBC_2.35), libstdc++ (up to GLIBCXX_3.4.30) and libgcc_s, the X11
# client libraries (libX11, libxcb with libXau and libXdmcp), fontconfig
# (with its libexpat) and freetype, and the OpenGL/EGL loader.

# DT_RPATH rather than DT_RUNPATH: it also serves the libraries' own needs,
# the plugin's among them, which Qt loads by its full path.
foreach(program tapizor tapizor-prepare)
  set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
  target_link_options(${program} PRIVATE -Wl,--disable-new-dtags)
endforeach()

set(TAPIZOR_QT_PLUGINS /usr/lib/x86_64-linux-gnu/qt6/plugins CACHE PATH "Qt 6's plugins")
set(xcb_plugin ${TAPIZOR_QT_PLUGINS}/platforms/libqxcb.so)
install(FILES ${xcb_plugin} DESTINATION plugins/platforms)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bundle/qt.conf "[Paths]\nPrefix = .\nPlugins = plugins\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/bundle/qt.conf DESTINATION .)

install(CODE "set(programs \"$<TARGET_FILE:tapizor>;$<TARGET_FILE:tapizor-prepare>\")
set(plugin \"${xcb_plugin}\")")
install(CODE [[
  set(base
    "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libpthread\\.so" "^libdl\\.so"
    "^librt\\.so" "^libresolv\\.so" "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
    "^libX11\\.so" "^libxcb\\.so" "^libXau\\.so" "^libXdmcp\\.so"
    "^libfontconfig\\.so" "^libexpat\\.so" "^libfreetype\\.so"
    "^libGL\\.so" "^libEGL\\.so" "^libOpenGL\\.so" "^libGLX\\.so" "^libGLdispatch\\.so")
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${programs}
    MODULES ${plugin}
    RESOLVED_DEPENDENCIES_VAR libraries
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    PRE_EXCLUDE_REGEXES ${base})
  if(unresolved)
    message(FATAL_ERROR "libraries the programs need that are not on this system: ${unresolved}")
  endif()
  set(lib "${CMAKE_INSTALL_PREFIX}/lib")
  set(licences "${CMAKE_INSTALL_PREFIX}/licences")
  file(MAKE_DIRECTORY "${lib}" "${licences}")
  set(sources "")
  foreach(library ${libraries} ${plugin})
    get_filename_component(name "${library}" NAME)
    get_filename_component(real "${library}" REALPATH)
    if(NOT library STREQUAL plugin)
      file(COPY_FILE "${real}" "${lib}/${name}")
      # Each finds the others beside it, whoever loads it.
      execute_process(COMMAND patchelf --set-rpath "$ORIGIN" "${lib}/${name}"
                      RESULT_VARIABLE patched)
      if(NOT patched EQUAL 0)
        message(FATAL_ERROR "patchelf failed on ${name}")
      endif()
    endif()
    # The Debian package it comes from, for its licence and its source.
    execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE found ERROR_QUIET)
    if(NOT found EQUAL 0)
      execute_process(COMMAND dpkg-query -S "${library}" OUTPUT_VARIABLE owner
                      RESULT_VARIABLE found ERROR_QUIET)
    endif()
    if(NOT found EQUAL 0)
      message(FATAL_ERROR "no Debian package owns ${library}: its licence is unknown")
    endif()
    string(REGEX REPLACE ":.*" "" package "${owner}")
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" "${package}"
                    OUTPUT_VARIABLE source)
    file(COPY_FILE "/usr/share/doc/${package}/copyright" "${licences}/${package}.txt")
    string(APPEND sources "${name}: Debian package ${package}, source package ${source}\n")
  endforeach()
  execute_process(COMMAND patchelf --set-rpath "$ORIGIN/../../lib"
                          "${CMAKE_INSTALL_PREFIX}/plugins/platforms/libqxcb.so"
                  RESULT_VARIABLE patched)
  if(NOT patched EQUAL 0)
    message(FATAL_ERROR "patchelf failed on the platform plugin")
  endif()
  file(WRITE "${licences}/SOURCES.txt"
"The libraries in lib/ are Debian 12's, unchanged but for their rpath
(set to find each other). Each one's licence is in
this folder under the name of the package it comes from. The Qt libraries
(libQt6*) and the platform plugin (plugins/platforms/libqxcb.so) are under
the GNU LGPL version 3 (see the licences of the libqt6* and qt6-qpa-plugins
packages here); their source, and the source of every other
library here, is the Debian source package of the version named below, to
be had from https://snapshot.debian.org/ or with
\"apt-get source PACKAGE=VERSION\".

${sources}")
]])
