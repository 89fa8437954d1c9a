# Install rules: the prefix becomes a marked bundle folder holding the
# executable, its bundle marker and the desktop files under share/.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/opt/Plyx" CACHE PATH "The bundle folder to install into" FORCE)
endif()

set(PLYX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/linux)
set(plyxIdentifier com.plyxapp.desktop)
# The same marker text the release tool writes.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/bundle/plyx-bundle.json CONTENT
  "{\n  \"identifier\": \"${plyxIdentifier}\",\n  \"executable\": \"plyx-desktop\",\n  \"version\": \"${PLYX_VERSION}\"\n}\n")
string(TIMESTAMP PLYX_RELEASE_DATE "%Y-%m-%d" UTC)
set(VERSION ${PLYX_VERSION})
set(DATE ${PLYX_RELEASE_DATE})
# plyx-release bundle puts the release notes here (--notes).
set(RELEASE_DESCRIPTION "        <p>Plyx ${PLYX_VERSION}.</p>")
configure_file(${PLYX_PACKAGING}/${plyxIdentifier}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/generated/bundle/${plyxIdentifier}.metainfo.xml @ONLY)

if(TARGET plyx-desktop)
  install(TARGETS plyx-desktop RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/generated/bundle/plyx-bundle.json DESTINATION .)
  install(PROGRAMS ${PLYX_PACKAGING}/install-user.sh DESTINATION .)
  install(TARGETS plyx-install-helper RUNTIME DESTINATION .)
  # The polkit action names the helper by its installed path, known only at install time
  # (`--prefix`); an administrator copies it to /usr/share/polkit-1/actions.
  install(CODE "set(PLYX_INSTALL_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/plyx-install-helper\")
    configure_file(\"${PLYX_PACKAGING}/${plyxIdentifier}.install-helper.policy.in\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/polkit-1/actions/${plyxIdentifier}.install-helper.policy\" @ONLY)")
  install(FILES ${PLYX_PACKAGING}/${plyxIdentifier}.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_BINARY_DIR}/generated/bundle/${plyxIdentifier}.metainfo.xml DESTINATION share/metainfo)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES ${PLYX_PACKAGING}/icons/${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${plyxIdentifier}.png)
  endforeach()
  install(FILES ${PLYX_PACKAGING}/icons/${plyxIdentifier}.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()
