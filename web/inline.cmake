# cmake -DPAGE=index.html -DFROM=dir -DOUT=file -P inline.cmake: the page with its style sheets
# and scripts written into it. websockify answers HTTP/1.1 with a process of its own for every
# connection the browser keeps open, and a browser opens one for each file it loads at once;
# a page that is one file (and the font, asked for later on the same connection) costs a caller
# one such process instead of five.
file(STRINGS ${PAGE} lines)
set(page "")
foreach(line IN LISTS lines)
  if(line MATCHES "^( *)<script src=\"([^\"]+)\"></script>$")
    file(READ ${FROM}/${CMAKE_MATCH_2} content)
    string(APPEND page "${CMAKE_MATCH_1}<script>\n${content}\n${CMAKE_MATCH_1}</script>\n")
  elseif(line MATCHES "^( *)<link rel=\"stylesheet\" href=\"([^\"]+)\">$")
    file(READ ${FROM}/${CMAKE_MATCH_2} content)
    string(APPEND page "${CMAKE_MATCH_1}<style>\n${content}\n${CMAKE_MATCH_1}</style>\n")
  else()
    string(APPEND page "${line}\n")
  endif()
endforeach()
file(WRITE ${OUT} "${page}")
