# Installation and the Debian package.
#
#   <prefix>/lib/lumadesk/lumadesk        the console
#   <prefix>/lib/lumadesk/image           -> ../../share/lumadesk/image
#   <prefix>/share/lumadesk/image/...     the images the windows load
#   <prefix>/lib/lumadesk/translations    -> ../../share/lumadesk/translations
#   <prefix>/share/lumadesk/translations/lumadesk_<lang>.qm
#   <prefix>/lib/lumadesk/lumadesk-report a lesson journal rendered to its report
#   <prefix>/bin/lumadesk                 -> ../lib/lumadesk/lumadesk
#   <prefix>/bin/lumadesk-report          -> ../lib/lumadesk/lumadesk-report
#   <prefix>/share/applications/lumadesk.desktop
#   <prefix>/share/icons/hicolor/{scalable,64x64}/apps/lumadesk.{svg,png}
#
# The console loads its images relative to its own folder, which it finds through
# /proc/self/exe, so the bin/ link resolves to lib/lumadesk/ and the images are found
# there. That folder is not writable for a user: Source.ini then goes to the user's
# configuration folder ($XDG_CONFIG_HOME/lumadesk).
#
# Only the console and lumadesk-report are installed; the simulator and the tests stay in the build tree.

set(LUMADESK_PRIVATE_DIR lib/lumadesk)
set(LUMADESK_DATA_DIR share/lumadesk)

if(TARGET lumadesk)
  install(TARGETS lumadesk RUNTIME DESTINATION ${LUMADESK_PRIVATE_DIR} COMPONENT console)
endif()
if(TARGET lumadesk-report)
  install(TARGETS lumadesk-report RUNTIME DESTINATION ${LUMADESK_PRIVATE_DIR} COMPONENT console)
endif()

# The rendered images; the folder also holds the build's own files for it.
install(DIRECTORY ${CMAKE_BINARY_DIR}/image/ DESTINATION ${LUMADESK_DATA_DIR}/image COMPONENT console
  FILES_MATCHING PATTERN "*.png" PATTERN "*.jpg" PATTERN "*.gif"
  PATTERN "CMakeFiles" EXCLUDE)

# The built translations (Qt's own come from qt6-translations-l10n).
if(LUMADESK_QM_FILES)
  install(FILES ${LUMADESK_QM_FILES} DESTINATION ${LUMADESK_DATA_DIR}/translations COMPONENT console)
endif()

# Relative links, made in the build tree and installed as links, so that they hold
# under any prefix, in a DESTDIR and in the package.
set(LUMADESK_LINKS ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${LUMADESK_LINKS})
file(CREATE_LINK ../lib/lumadesk/lumadesk ${LUMADESK_LINKS}/lumadesk SYMBOLIC)
file(CREATE_LINK ../../share/lumadesk/image ${LUMADESK_LINKS}/image SYMBOLIC)
file(CREATE_LINK ../../share/lumadesk/translations ${LUMADESK_LINKS}/translations SYMBOLIC)
file(CREATE_LINK ../lib/lumadesk/lumadesk-report ${LUMADESK_LINKS}/lumadesk-report SYMBOLIC)
install(FILES ${LUMADESK_LINKS}/lumadesk ${LUMADESK_LINKS}/lumadesk-report DESTINATION bin COMPONENT console)
install(FILES ${LUMADESK_LINKS}/image ${LUMADESK_LINKS}/translations DESTINATION ${LUMADESK_PRIVATE_DIR} COMPONENT console)

install(FILES ${CMAKE_SOURCE_DIR}/dist/lumadesk.desktop DESTINATION share/applications COMPONENT console)
install(FILES ${CMAKE_SOURCE_DIR}/dist/lumadesk.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT console)
install(FILES ${CMAKE_BINARY_DIR}/image/icon.png DESTINATION share/icons/hicolor/64x64/apps
  RENAME lumadesk.png COMPONENT console)

# cpack -G DEB in the build folder gives lumadesk_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME lumadesk)
set(CPACK_PACKAGE_VENDOR "Lumadesk")
set(CPACK_PACKAGE_CONTACT "Lumadesk developers <lumadesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Teacher's console of a live-broadcast classroom")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Lumadesk shows a classroom's live video, steers its camera, layout and stream pushing,\n"
  "and lets the teacher work with the remote students: chat, roll call, muting and homework.\n"
  "A course-management front end starts it for one lesson.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumadesk)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links, found by dpkg-shlibdeps, plus what it needs at run time:
# the CJK font for the Chinese texts, Qt's catalogues for its own dialogs and Qt's
# Wayland platform plugin (the X11 one comes with Qt's GUI library), which no library
# link names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
include(CPack)
