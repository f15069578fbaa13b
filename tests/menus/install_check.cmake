# Installs the build into a fresh prefix and checks what a player's desktop
# needs: the game with its two pictures and its sound effects beside it, the
# desktop entry naming the installed program, and the icon.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed: ${result}")
endif()
foreach(file bin/varnstar bin/galaxy-icon.png bin/victory-homecoming.png
             bin/sound-fleet-launch.wav bin/sound-reinforcement.wav bin/sound-capture.wav
             bin/sound-fleet-destroyed.wav bin/sound-turn-committed.wav bin/sound-turn-resolved.wav
             bin/sound-victory.wav bin/sound-defeat.wav bin/sound-button.wav bin/sound-message.wav
             share/icons/hicolor/256x256/apps/varnstar.png share/applications/varnstar.desktop
             share/applications/varnstar-map-file.desktop share/mime/packages/varnstar.xml)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "missing from the install: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/varnstar.desktop entry)
string(FIND "${entry}" "Exec=\"${PREFIX}/bin/varnstar\" %u" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the desktop entry does not start the installed program:\n${entry}")
endif()
foreach(key "Type=Application" "Name=Varnstar" "Icon=varnstar" "Categories=Game;"
            "MimeType=x-scheme-handler/varnstar;")
  string(FIND "${entry}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${key}")
  endif()
endforeach()
# Saved maps: the file type the MIME package declares for "*.avmap" is the
# one the hidden entry opens, in the game's "--map-file" form.
file(READ ${PREFIX}/share/mime/packages/varnstar.xml mime)
foreach(key "<mime-type type=\"application/x-varnstar-map\">" "<glob pattern=\"*.avmap\"/>")
  string(FIND "${mime}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the MIME package lacks ${key}:\n${mime}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/varnstar-map-file.desktop mapEntry)
foreach(key "Exec=\"${PREFIX}/bin/varnstar\" --map-file %f" "MimeType=application/x-varnstar-map;" "NoDisplay=true")
  string(FIND "${mapEntry}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the map-file entry lacks ${key}:\n${mapEntry}")
  endif()
endforeach()
# Where the desktop tools are installed, a direct install refreshes the
# MIME cache so that the file type is known at once.
find_program(update_mime update-mime-database)
if(update_mime)
  if(NOT EXISTS ${PREFIX}/share/mime/globs2)
    message(FATAL_ERROR "the install did not refresh the MIME cache")
  endif()
  file(READ ${PREFIX}/share/mime/globs2 globs)
  string(FIND "${globs}" "application/x-varnstar-map:*.avmap" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the MIME cache does not map *.avmap to the game's type")
  endif()
endif()
# The pictures are real PNG files of the sizes the screens are laid out for.
foreach(pair "bin/galaxy-icon.png;1024;1024" "bin/victory-homecoming.png;1920;1080"
             "share/icons/hicolor/256x256/apps/varnstar.png;256;256")
  list(GET pair 0 file)
  list(GET pair 1 width)
  list(GET pair 2 height)
  file(READ ${PREFIX}/${file} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${file} is not a PNG")
  endif()
  string(SUBSTRING "${header}" 32 8 w)
  string(SUBSTRING "${header}" 40 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL width OR NOT h EQUAL height)
    message(FATAL_ERROR "${file} is ${w} x ${h}, expected ${width} x ${height}")
  endif()
endforeach()
