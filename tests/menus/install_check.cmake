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
             share/icons/hicolor/256x256/apps/varnstar.png share/applications/varnstar.desktop)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "missing from the install: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/varnstar.desktop entry)
string(FIND "${entry}" "Exec=\"${PREFIX}/bin/varnstar\" %u" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the desktop entry does not start the installed program:\n${entry}")
endif()
foreach(key "Type=Application" "Name=Varnstar" "Icon=varnstar" "Categories=Game;")
  string(FIND "${entry}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${key}")
  endif()
endforeach()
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
