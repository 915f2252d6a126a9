# Lays out the install media (see CMakeLists.txt). Arguments: MANIFEST, OUT,
# SRC, PAGES.
cmake_policy(SET CMP0007 NEW)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

foreach(page ${PAGES})
  string(TOLOWER ${page} topic)
  file(WRITE ${OUT}/${page}
    "<html><head><title>VeloraScan: ${topic}</title></head>\n"
    "<body><h1>VeloraScan</h1><p>This page of the user guide (${topic}) is not provided.</p></body></html>\n")
endforeach()

# Every section the setup reads, so that a missing one is seen as empty.
set(sections
  PtPrinter PtMonitor PtScanner Cp Pt-Engine VeloraMatch-CP01 ICC VeloraMatch VeloraMatch-MSVCRT
  Manager16 Server16 Client16 Manager32 Server32 Client32 UserGuide Uninstaller Help Local VeskTool
  ClassDriver kemra16 TwainDs16 TwainDll16 Twain15Protocal Public16 SCANNER-WIN2000-INF STI-1394-DLL
  SCANNER-WINMILL-INF SCANNER-WIN98SE-INF SBP2Driver STI-SCSI-INF veskclas-dll veskclas-inf IPM
  MMX-kemra32 kemra32 TwainDs_32 TwainDs32 TwainDll32 Twain16Protocal Public32 WIN2000-TWAIN32
  Auto16 Auto32)
foreach(section ${sections})
  set(lines_${section} "")
endforeach()

file(STRINGS ${MANIFEST} entries)
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 section)
  list(GET parts 1 file)
  list(GET parts 2 compressed)
  list(LENGTH parts count)
  set(extra "")
  if(count GREATER 3)
    list(GET parts 3 extra)
  endif()
  get_filename_component(name ${file} NAME)
  file(SIZE ${file} size)
  if(compressed)
    # The setup reads NAME.DLL from NAME.DL_, NAME.DS from NAME.DS_.
    file(COPY_FILE ${file} ${OUT}/${name})
    execute_process(COMMAND mscompress ${OUT}/${name} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "mscompress failed on ${name}")
    endif()
    file(REMOVE ${OUT}/${name})
    if(name MATCHES "\\.[^.][^.][^.]$")
      string(REGEX REPLACE ".$" "_" packed ${name})
      file(RENAME ${OUT}/${name}_ ${OUT}/${packed})
    endif()
    set(line "1,${name},${size}")
  else()
    if(NOT file STREQUAL "${OUT}/${name}")
      file(COPY_FILE ${file} ${OUT}/${name})
    endif()
    set(line "1,${name},${size},UNCOMPRESSED")
  endif()
  if(extra)
    if(compressed)
      set(line "${line},")
    endif()
    set(line "${line}${extra}")
  endif()
  string(APPEND lines_${section} "${line}\r\n")
endforeach()

# The template's own lines become CRLF; the lines put in are written so.
set(SECTIONS "")
foreach(section ${sections})
  string(APPEND SECTIONS "[${section}]\r\n${lines_${section}}\r\n")
endforeach()
configure_file(${SRC}/SETUP.INF.in ${OUT}/SETUP.INF @ONLY NEWLINE_STYLE CRLF)
foreach(text ADAPTER.INF SETUP.LOC LICENSE.TXT README.TXT)
  configure_file(${SRC}/${text} ${OUT}/${text} COPYONLY)
endforeach()
