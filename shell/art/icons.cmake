# Every icon size is drawn from art/logo.svg at build time.
# QUILLO_WEB_ICONS: the images of the asset table. QUILLO_ICON_DIR: the application bundle's icons.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PNG2ICNS png2icns REQUIRED)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)

set(logo_svg ${CMAKE_CURRENT_SOURCE_DIR}/art/logo.svg)
set(web_dir ${CMAKE_CURRENT_BINARY_DIR}/web)
set(QUILLO_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(png_dir ${CMAKE_CURRENT_BINARY_DIR}/icon-sizes)

function(quillo_draw_logo out size)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${out} ${logo_svg}
    DEPENDS ${logo_svg} VERBATIM)
endfunction()

# quillo_draw_logos(OUT_VAR DIR name:size...): one PNG per pair, their paths in OUT_VAR.
function(quillo_draw_logos out_var dir)
  set(files)
  foreach(pair ${ARGN})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 name)
    list(GET pair 1 size)
    quillo_draw_logo(${dir}/${name}.png ${size})
    list(APPEND files ${dir}/${name}.png)
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

quillo_draw_logos(QUILLO_WEB_ICONS ${web_dir} logo:512 icon-192:192 favicon-32:32 apple-touch-icon:180)
quillo_draw_logos(bundle_icons ${QUILLO_ICON_DIR} 32x32:32 128x128:128 128x128@2x:256)

set(icon_sizes)
foreach(size 16 32 48 128 256 512)
  quillo_draw_logo(${png_dir}/${size}.png ${size})
  list(APPEND icon_sizes ${png_dir}/${size}.png)
endforeach()
list(REMOVE_ITEM icon_sizes ${png_dir}/48.png)
add_custom_command(OUTPUT ${QUILLO_ICON_DIR}/icon.icns
  COMMAND ${PNG2ICNS} ${QUILLO_ICON_DIR}/icon.icns ${icon_sizes}
  DEPENDS ${icon_sizes} VERBATIM)
add_custom_command(OUTPUT ${QUILLO_ICON_DIR}/icon.ico
  COMMAND ${IMAGEMAGICK_CONVERT} ${png_dir}/16.png ${png_dir}/32.png ${png_dir}/48.png ${png_dir}/256.png ${QUILLO_ICON_DIR}/icon.ico
  DEPENDS ${png_dir}/16.png ${png_dir}/32.png ${png_dir}/48.png ${png_dir}/256.png VERBATIM)

add_custom_target(quillo_icons DEPENDS ${QUILLO_WEB_ICONS} ${bundle_icons}
  ${QUILLO_ICON_DIR}/icon.icns ${QUILLO_ICON_DIR}/icon.ico)
