# The browser front in build/web, which websockify serves (make serve-web): the page, one file
# with its script and style and xterm.js with its WebGL renderer (brought in by npm ci from
# web/package-lock.json, never kept in the tree) written into it, their licences, and the
# monospace font that has every glyph of code page 437 (fonts-dejavu-core), served with the page
# so that every browser draws the same.
# Without npm or the font (tools/install-deps.sh web) the rest builds and the page does not,
# said at configure time; CI, which has them all, fails instead.
find_program(NPM npm)

# npm ci of a folder's package.json and package-lock.json into a directory of the build: once,
# and again when either changes. What needs the modules depends on the stamp it leaves,
# npm_dir/npm-ci.stamp.
function(quill_npm_ci source_dir npm_dir comment)
  file(MAKE_DIRECTORY ${npm_dir})
  add_custom_command(OUTPUT ${npm_dir}/npm-ci.stamp
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source_dir}/package.json
      ${source_dir}/package-lock.json ${npm_dir}
    COMMAND ${NPM} ci --no-audit --no-fund --ignore-scripts --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${npm_dir}/npm-ci.stamp
    WORKING_DIRECTORY ${npm_dir}
    DEPENDS ${source_dir}/package.json ${source_dir}/package-lock.json
    COMMENT "${comment}"
    VERBATIM)
endfunction()

set(QUILL_WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
  "The page's monospace font (Debian's fonts-dejavu-core)")
if(NOT NPM OR NOT EXISTS ${QUILL_WEB_FONT})
  set(why "npm or ${QUILL_WEB_FONT} is missing (tools/install-deps.sh web)")
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "The web page cannot be built: ${why}")
  endif()
  message(WARNING "The web page is not built: ${why}")
  return()
endif()

set(QUILL_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(web_npm_dir ${CMAKE_BINARY_DIR}/web-npm)
set(web_source ${CMAKE_CURRENT_SOURCE_DIR}/web)
quill_npm_ci(${web_source} ${web_npm_dir} "Bringing in xterm.js for the web page (npm ci)")

set(web_modules ${web_npm_dir}/node_modules/@xterm)
set(web_parts ${web_npm_dir}/page)
set(web_page_files index.html quillery.js quillery.css)
set(web_page_sources)
foreach(file ${web_page_files})
  list(APPEND web_page_sources ${web_source}/${file})
endforeach()
set(web_outputs)
foreach(file index.html DejaVuSansMono.ttf LICENSE.xterm LICENSE.addon-webgl)
  list(APPEND web_outputs ${QUILL_WEB_DIR}/${file})
endforeach()
# The page's parts side by side, then the page made one file of them (web/inline.cmake).
add_custom_command(OUTPUT ${web_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_parts} ${QUILL_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_page_sources} ${web_modules}/xterm/lib/xterm.js
    ${web_modules}/xterm/css/xterm.css ${web_modules}/addon-webgl/lib/addon-webgl.js ${web_parts}
  COMMAND ${CMAKE_COMMAND} -DPAGE=${web_source}/index.html -DFROM=${web_parts}
    -DOUT=${QUILL_WEB_DIR}/index.html -P ${web_source}/inline.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${QUILL_WEB_FONT} ${QUILL_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${web_modules}/xterm/LICENSE ${QUILL_WEB_DIR}/LICENSE.xterm
  COMMAND ${CMAKE_COMMAND} -E copy ${web_modules}/addon-webgl/LICENSE
    ${QUILL_WEB_DIR}/LICENSE.addon-webgl
  DEPENDS ${web_npm_dir}/npm-ci.stamp ${web_page_sources} ${web_source}/inline.cmake
    ${QUILL_WEB_FONT}
  COMMENT "Putting the web page together in ${QUILL_WEB_DIR}"
  VERBATIM)
add_custom_target(web_page ALL DEPENDS ${web_outputs})
