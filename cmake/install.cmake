# Where `cmake --install` and the Debian package put everything. The
# program finds its companions (language file, stub, pictures, documents)
# in ../share/qorv/ beside bin/, so the layout below is what it reads.

# The metadata names only addresses that exist: none unless a distributor
# who publishes them says where. Software centres take screenshots only from
# the web, so the pictures ship in share/qorv/doc/docs/screenshots/ (with the
# documents below) and are named in the metadata once they are published.
set(QORV_HOME_PAGE "" CACHE STRING "The maker's home page for the AppStream metadata and the Debian package; none when empty")
set(QORV_SCREENSHOTS_BASE_URL "" CACHE STRING
    "Where the pictures of docs/screenshots/ are published, ending in '/', for the AppStream metadata; none when empty")

install(TARGETS qorv-pack RUNTIME DESTINATION bin)
install(FILES resources/qorv.lng DESTINATION share/qorv)
# The stub keeps its execute bits: an Application takes them from it.
install(PROGRAMS resources/Tarvel.exe DESTINATION share/qorv)
# The whole documentation, README.md beside docs/ as in the source tree, so
# that its relative links (docs/..., pictures included) work once installed.
# It stays with the program's data: the help opens it, and minimal Debian
# systems drop /usr/share/doc.
install(FILES README.md DESTINATION share/qorv/doc)
install(DIRECTORY docs/ DESTINATION share/qorv/doc/docs)

# Manual pages and the Debian changelog, compressed as man and Debian expect.
function(qorv_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(QORV_MAN_PAGES ${CMAKE_SOURCE_DIR}/src/cli/qorv-pack.1)
if(TARGET qorv-script)
  list(APPEND QORV_MAN_PAGES ${CMAKE_SOURCE_DIR}/src/script/qorv-script.1)
endif()
if(TARGET qorv)
  list(APPEND QORV_MAN_PAGES ${CMAKE_SOURCE_DIR}/src/ui/qorv.1)
endif()
set(QORV_GZIPPED ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz)
qorv_gzip(${CMAKE_SOURCE_DIR}/resources/debian/changelog ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz)
foreach(page ${QORV_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  qorv_gzip(${page} ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  list(APPEND QORV_GZIPPED ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  install(FILES ${CMAKE_BINARY_DIR}/dist/${name}.gz DESTINATION share/man/man1)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
add_custom_target(qorv_dist_files ALL DEPENDS ${QORV_GZIPPED})
install(FILES resources/debian/copyright ${CMAKE_BINARY_DIR}/dist/changelog.Debian.gz DESTINATION share/doc/qorv)

# Completions and the Tarvel library file type.
install(FILES resources/completions/qorv-pack.bash DESTINATION share/bash-completion/completions RENAME qorv-pack)
install(FILES resources/completions/_qorv-pack DESTINATION share/zsh/vendor-completions)
if(TARGET qorv-script)
  install(TARGETS qorv-script RUNTIME DESTINATION bin)
  install(FILES resources/completions/qorv-script.bash DESTINATION share/bash-completion/completions RENAME qorv-script)
  install(FILES resources/completions/_qorv-script DESTINATION share/zsh/vendor-completions)
endif()
install(FILES resources/linux/qorv-mime.xml DESTINATION share/mime/packages RENAME qorv.xml)

if(TARGET qorv)
  install(TARGETS qorv RUNTIME DESTINATION bin)
  # Pictures beside the language file, and the desktop entry, icons and
  # AppStream metadata that put the wizard in menus and software centres.
  install(FILES resources/138.bmp resources/141.bmp resources/145.bmp resources/146.bmp resources/128.png
                resources/138@2x.bmp resources/141@2x.bmp resources/145@2x.bmp resources/146@2x.bmp
                resources/128@2x.png
          DESTINATION share/qorv)
  install(FILES resources/linux/qorv.desktop DESTINATION share/applications)
  # The package window opens a .tvl from the file manager (qorv --open).
  install(FILES resources/linux/qorv-viewer.desktop DESTINATION share/applications)
  install(FILES resources/icons/application-x-tarvel-library.svg
          DESTINATION share/icons/hicolor/scalable/mimetypes)
  foreach(size 16 22 24 32 48 64 96)
    install(FILES resources/icons/qorv-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME qorv.png)
  endforeach()
  set(QORV_APPSTREAM_LINKS "")
  if(QORV_HOME_PAGE)
    string(APPEND QORV_APPSTREAM_LINKS "  <url type=\"homepage\">${QORV_HOME_PAGE}</url>\n")
  endif()
  if(QORV_SCREENSHOTS_BASE_URL)
    file(READ resources/linux/metainfo-screenshots.xml.in screenshots)
    string(CONFIGURE "${screenshots}" screenshots @ONLY)
    string(APPEND QORV_APPSTREAM_LINKS "${screenshots}")
  endif()
  configure_file(resources/linux/org.tarvel.qorv.metainfo.xml.in ${CMAKE_BINARY_DIR}/dist/org.tarvel.qorv.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/dist/org.tarvel.qorv.metainfo.xml DESTINATION share/metainfo)
endif()

# The desktop databases are refreshed only where their tools exist, and
# never into a staging folder (DESTDIR), which a package build uses.
install(CODE [[
  if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
    find_program(QORV_UPDATE_MIME update-mime-database)
    if(QORV_UPDATE_MIME)
      execute_process(COMMAND ${QORV_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime")
    endif()
    find_program(QORV_UPDATE_DESKTOP update-desktop-database)
    if(QORV_UPDATE_DESKTOP)
      execute_process(COMMAND ${QORV_UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications")
    endif()
  endif()
]])
