# The web page in a real browser: node's test runner drives Debian's Chromium through
# puppeteer-core, brought in by npm ci from tests/web/package-lock.json into the build, against
# make serve-web's own parts (tools/serve-web.sh) on free ports.
# Without the page (web/build.cmake said why) there is nothing to test.
if(NOT TARGET web_page)
  return()
endif()
find_program(NODE node REQUIRED)
set(web_test_npm_dir ${CMAKE_BINARY_DIR}/web-test)
set(web_test_source ${CMAKE_CURRENT_SOURCE_DIR}/tests/web)
quill_npm_ci(${web_test_source} ${web_test_npm_dir}
  "Bringing in puppeteer-core for the browser test (npm ci)")
add_custom_target(web_test_modules ALL DEPENDS ${web_test_npm_dir}/npm-ci.stamp)

add_test(NAME web.Browser
  COMMAND ${NODE} --test --test-force-exit --test-reporter=spec ${web_test_source}/browser.test.js)
set_tests_properties(web.Browser PROPERTIES TIMEOUT 400
  ENVIRONMENT "NODE_PATH=${web_test_npm_dir}/node_modules;QUILL_BUILD_DIR=${CMAKE_BINARY_DIR};QUILL_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}")
