# `cmake --install build --prefix DIR` lays out a complete program directory:
#   DIR/bin/                      torvane, torvane-cli, torvup, update.sh, ver.ini; the program
#                                 directory, where the databases are made on first start and
#                                 torvane.conf is written
#   DIR/share/torvane/data/       the schema and seed scripts the databases are made from
#   DIR/share/torvane/translations/  Qt's Chinese catalogues
#   DIR/share/applications/torvane.desktop and the icon in DIR/share/icons/hicolor
# The installed tree never holds user data: databases already in DIR/bin are left alone.

set(TORVANE_PROGRAMS torvane-cli torvup)
if(TORVANE_WITH_WINDOWS)
  list(PREPEND TORVANE_PROGRAMS torvane)
endif()
install(TARGETS ${TORVANE_PROGRAMS} RUNTIME DESTINATION bin)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/update.sh DESTINATION bin)
# ver.ini names the installed version and release, so that the updater of a fresh installation
# knows what it has (an installation over an updated one records the release it puts back).
configure_file(${CMAKE_SOURCE_DIR}/data/ver.ini.in ${CMAKE_BINARY_DIR}/install/ver.ini @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/ver.ini DESTINATION bin)
install(FILES
  ${CMAKE_SOURCE_DIR}/data/schema-main.sql ${CMAKE_SOURCE_DIR}/data/seed-main.sql
  ${CMAKE_SOURCE_DIR}/data/schema-cominfo.sql ${CMAKE_SOURCE_DIR}/data/seed-cominfo.sql
  DESTINATION share/torvane/data)

# Qt's own Chinese texts (Debian: qt6-translations-l10n). The program also finds them in Qt's
# folder; the copy lets the program directory travel on its own.
find_path(TORVANE_QT_TRANSLATIONS qtbase_zh_CN.qm
  HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}"
  PATHS /usr/share/qt6/translations
  NO_DEFAULT_PATH)
if(TORVANE_QT_TRANSLATIONS)
  set(catalogues ${TORVANE_QT_TRANSLATIONS}/qtbase_zh_CN.qm)
  if(EXISTS ${TORVANE_QT_TRANSLATIONS}/qtwebengine_zh_CN.qm)
    list(APPEND catalogues ${TORVANE_QT_TRANSLATIONS}/qtwebengine_zh_CN.qm)
  endif()
  install(FILES ${catalogues} DESTINATION share/torvane/translations)
else()
  message(WARNING "Qt's Chinese catalogues (qtbase_zh_CN.qm) not found: install qt6-translations-l10n; "
                  "the installed program then shows Qt's own texts in English")
endif()

# Desktop menu entry and icon. The entry names the installed program by its absolute path, known
# only when installing (the prefix may be given to cmake --install).
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/torvane.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/torvane-48.png DESTINATION share/icons/hicolor/48x48/apps RENAME torvane.png)
install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/torvane-256.png DESTINATION share/icons/hicolor/256x256/apps RENAME torvane.png)
if(TORVANE_WITH_WINDOWS)
  install(CODE "
    set(TORVANE_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/bin\")
    set(TORVANE_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/torvane\")
    configure_file(\"${CMAKE_SOURCE_DIR}/data/desktop/torvane.desktop.in\"
                   \"${CMAKE_BINARY_DIR}/install/torvane.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
         FILES \"${CMAKE_BINARY_DIR}/install/torvane.desktop\")
  ")
endif()
