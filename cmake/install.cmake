# Installing velk (`cmake --install`): the program, its declarative UI module
# and the players' tools; its desktop entry, icon, AppStream metadata and
# manual page. `cpack -G DEB` in the build folder makes the Debian package of
# the same files. The folders are cmake/install_dirs.cmake's.
if(NOT TARGET velk OR NOT TARGET velk-install-data)
  return()
endif()

# The application's id, reverse-DNS: the desktop entry's and the metadata's
# file names, the icon's name. Under ".invalid" like the build's other host
# names until the project has a domain of its own.
set(VELK_APP_ID "invalid.velk.Velk" CACHE STRING "application id of the desktop entry, icon and AppStream metadata")
# No licence has been chosen for velk yet; the metadata says so.
set(VELK_PROJECT_LICENSE "LicenseRef-unspecified" CACHE STRING "SPDX licence expression of the AppStream metadata")
set(VELK_SCREENSHOT_URL "https://velk.invalid/screenshots/stage1.png" CACHE STRING
  "the AppStream metadata's screenshot")

# The program, its module and the tools the README documents for players: the
# video export, the saves and records, the synthetic demo folder.
set(VELK_INSTALLED_TOOLS velk-export velk-records velk-mkgame)
install(TARGETS velk ${VELK_INSTALLED_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS velk-markupui-module LIBRARY DESTINATION ${VELK_INSTALL_LIBRARY_DIR} COMPONENT program)

# The manual page and the icon images, written from the settings table and the
# built-in icon the window shows.
set(velk_data ${PROJECT_BINARY_DIR}/install-data)
add_custom_command(OUTPUT ${velk_data}/velk.6.gz
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${velk_data}
  COMMAND velk-install-data ${velk_data} ${VELK_APP_ID}
  COMMAND gzip -9nf ${velk_data}/velk.6
  DEPENDS velk-install-data
  COMMENT "Writing the manual page and the icon images" VERBATIM)
add_custom_target(velk-install-files ALL DEPENDS ${velk_data}/velk.6.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.desktop.in ${PROJECT_BINARY_DIR}/${VELK_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/velk.metainfo.xml.in ${PROJECT_BINARY_DIR}/${VELK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${VELK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
install(FILES ${PROJECT_BINARY_DIR}/${VELK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT desktop)
install(DIRECTORY ${velk_data}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop)
install(FILES ${velk_data}/velk.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT desktop)

# The Debian package. Its dependencies are what dpkg-shlibdeps finds the
# program, the module and the tools linked against. The libraries the
# program opens only when used (libcurl for HTTPS, FluidSynth for MIDI), the
# QML modules and the Qt platform plugin of the declarative menu, the
# SoundFont, the Japanese font and ffmpeg for the video export are no link of
# any file, so the linker's record does not name them: they are recommended.
set(CPACK_PACKAGE_NAME velk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "velk developers <velk@velk.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop port of the shooting game Lantern Vigil")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "velk re-creates Lantern Vigil, a vertical-scrolling bullet-hell shooting game, on an engine of its own.\n"
  "It carries no game content: it plays the data of an installed copy of the game.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libcurl4, libfluidsynth3, timgm6mb-soundfont | fluid-soundfont-gm, qml6-module-qtquick, qml6-module-qtquick-layouts,\
 qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qt6-qpa-plugins,\
 fonts-noto-cjk, ffmpeg")
include(CPack)

# The install into a program bundle and the package, end to end (the window
# part of the first under an X server of its own).
set(velk_fresh_folder sh ${PROJECT_SOURCE_DIR}/tools/fresh_folder.sh)
add_test(NAME velk_install.bundle
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh ${velk_fresh_folder} ${PROJECT_BINARY_DIR}/install-check
          sh ${CMAKE_CURRENT_LIST_DIR}/install_check.sh ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${VELK_APP_ID}
          ${VELK_INSTALL_LIBRARY_DIR})
add_test(NAME velk_install.deb
  COMMAND ${velk_fresh_folder} ${PROJECT_BINARY_DIR}/package-check
          sh ${CMAKE_CURRENT_LIST_DIR}/package_check.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
          ${VELK_APP_ID} ${VELK_INSTALL_LIBRARY_DIR})
# Among the longer tests: started first.
set_tests_properties(velk_install.bundle velk_install.deb PROPERTIES LABELS e2e COST 500)
