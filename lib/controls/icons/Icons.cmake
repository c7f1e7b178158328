# The built-in icons are resources of the library; the icon styles are zip archives built into
# <build>/images, the image folder beside the programs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(qv_dialogs_icons ok cancel close error arrow-rev-green warning info-blue query-green key eye
  b-up b-down list-repl list-rem clip-paste-l bulb list-add clip-copy-l
  doc-open printer doc-delete doc-view refresh goto-prev-sect goto-next-sect goto-prev-error
  goto-next-error font codepage doc-save-zip computer desktop documents net folder-new
  folder-up folder-home b-right b-pause)
# The main program's own icons (the start dialog); until their windows exist, the other groups
# carry the icons they share with the dialogs.
set(qv_default_own_icons crypt compress comp-crypt app-inactive app-active security mail scheduler
  exec edit panel)
set(qv_default_icons ${qv_dialogs_icons} ${qv_default_own_icons})
set(qv_status_icons ok error warning info-blue)

set(builtin_files "")
foreach(name ${qv_dialogs_icons})
  list(APPEND builtin_files icons/builtin/dialogs/${name}.svg)
endforeach()
# The built-in images are one set for every group.
foreach(name ${qv_default_own_icons})
  list(APPEND builtin_files icons/builtin/dialogs/${name}.svg)
endforeach()
qt_add_resources(qv_controls qv_builtin_icons PREFIX "/qarvon/icons" BASE icons/builtin
  FILES ${builtin_files})

set(QV_IMAGE_DIR ${CMAKE_BINARY_DIR}/images CACHE INTERNAL "Image folder of the built programs")
set(archives "")
foreach(group dialogs default status)
  set(sources "")
  foreach(name ${qv_${group}_icons})
    # A group's own image, else the one it shares with the dialogs.
    set(own ${CMAKE_CURRENT_SOURCE_DIR}/icons/plain/${group}/${name}.svg)
    if(EXISTS ${own})
      list(APPEND sources ${own})
    else()
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/icons/plain/dialogs/${name}.svg)
    endif()
  endforeach()
  set(archive ${QV_IMAGE_DIR}/${group}-plain.zip)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/icons/make_icon_zip.py ${archive} ${sources}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/make_icon_zip.py ${sources}
    COMMENT "Icon archive ${group}-plain.zip" VERBATIM)
  list(APPEND archives ${archive})
endforeach()
add_custom_target(qv_icon_archives ALL DEPENDS ${archives})
add_dependencies(qv_controls qv_icon_archives)
