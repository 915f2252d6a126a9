include(GoogleTest)

# vesk_add_dll(<target> FILE <file name> DEF <def file> SOURCES ... [LIBS ...])
# A run-time-bound library: exact file name, undecorated stdcall exports from
# the .def file, no "lib" prefix.
function(vesk_add_dll target)
  cmake_parse_arguments(A "" "FILE;DEF" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES} ${A_DEF})
  get_filename_component(stem ${A_FILE} NAME_WE)
  get_filename_component(ext ${A_FILE} LAST_EXT)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem} SUFFIX ${ext})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  # Gives back what the static runtime takes at load (thread-local storage
  # slots, the exception pool), so that the library can be loaded and freed
  # without limit.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:dll_unload_release>)
  target_link_options(${target} PRIVATE -Wl,--wrap=pthread_mutex_lock,--wrap=__deregister_frame_info)
  set_property(GLOBAL APPEND PROPERTY VESK_DLLS ${target})
endfunction()

# The pointer, its clip, mouse capture, keyboard focus and the foreground
# window are one per display: tests that use them hold this lock, which gives
# each of them a display (a Wine slot, below) to itself.
set(VESK_DISPLAY_LOCK mouse-pointer)
# Calls and messages that read or change that shared state (a posted click
# takes capture and focus in the control it reaches), and the helpers that
# answer the message boxes and modal dialogs a test brings up: a box coming
# to the front drops the cursor clip of a test running beside it.
set(VESK_DISPLAY_USE
    "(SetCursorPos|GetCursorPos|ClipCursor|GetClipCursor|SetCapture|GetCapture|ReleaseCapture|SetFocus|GetFocus|SetForegroundWindow|GetForegroundWindow|SetActiveWindow|GetActiveWindow|SendInput|mouse_event|keybd_event|GetMessagePos|WindowFromPoint|GetKeyState|GetAsyncKeyState)[ ]*\\(|WM_(MOUSE[A-Z]*|[LRM]BUTTON[A-Z]*|SETCURSOR|KEYDOWN|KEYUP|SYSKEY[A-Z]*|CHAR|SETFOCUS|KILLFOCUS|ACTIVATE|CAPTURECHANGED)[^A-Z_]|BM_CLICK|BoxCloser|ModalDialogDriver")

# Locks on state that is one per Wine prefix, its server or its display: the
# Windows folder and registry, named kernel objects, the pointer and focus.
# A test holding any of them takes a Wine slot of its own instead (a prefix,
# server and display; see tools/test-session.sh). Such tests of one program
# still run one at a time, as they share its working folder. Other locks stay
# as they are.
set(VESK_SLOT_LOCKS windows-folder windows-folder-vesktemp wnaspi32 driver-named-objects veskusd-class
    ${VESK_DISPLAY_LOCK})

# vesk_lock_properties(<out var> <slot var> <program> <lock>...): the test
# properties for <lock>s but the slot, as arguments of set_tests_properties(...
# PROPERTIES ...), for tests of the target <program> ("" for none);
# <slot var> is TRUE when the tests take a Wine slot.
function(vesk_lock_properties out slot_out program)
  set(locks "")
  set(slot FALSE)
  foreach(lock ${ARGN})
    if(lock IN_LIST VESK_SLOT_LOCKS)
      set(slot TRUE)
    else()
      list(APPEND locks ${lock})
    endif()
  endforeach()
  set(props "")
  if(slot AND program)
    list(APPEND locks "slot-program:${program}")
  endif()
  if(slot)
    set(props "ENVIRONMENT VESK_NEEDS_SLOT=1 ")
  endif()
  if(locks)
    string(APPEND props "RESOURCE_LOCK \"${locks}\"")
  endif()
  set(${out} "${props}" PARENT_SCOPE)
  set(${slot_out} ${slot} PARENT_SCOPE)
endfunction()

# vesk_test_locks(<test>... LOCK <lock>... [PROGRAM <target>]): gives tests
# their locks; PROGRAM names the test program of vesk_add_gtest they run.
function(vesk_test_locks)
  cmake_parse_arguments(A "" "PROGRAM" "LOCK" ${ARGN})
  vesk_lock_properties(props slot "${A_PROGRAM}" ${A_LOCK})
  if(slot)
    string(APPEND props " RESOURCE_GROUPS wine_slot:1")
  endif()
  cmake_language(EVAL CODE "set_tests_properties(${A_UNPARSED_ARGUMENTS} PROPERTIES ${props})")
endfunction()

# vesk_discovered_test_locks(<gtest target> <lock>...): the same for the tests
# CTest lists from a target. Discovery properties cannot carry a list, so the
# folder's script that CTest includes after it has listed all of the folder's
# tests sets the locks. Properties go by test name, and programs of one folder
# may have tests of the same name: each name asks for its slot once, as CTest
# adds up the slots asked for.
function(vesk_discovered_test_locks target)
  vesk_lock_properties(props slot ${target} ${ARGN})
  set(code "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${props})\n")
  if(slot)
    string(APPEND code "  list(APPEND vesk_slot_tests \${${target}_TESTS})\n")
  endif()
  string(APPEND code "endif()\n")
  get_directory_property(script VESK_LOCK_SCRIPT)
  if(NOT script)
    cmake_language(DEFER CALL vesk_write_lock_script)
    set(script "set(vesk_slot_tests \"\")\n")
  endif()
  set_directory_properties(PROPERTIES VESK_LOCK_SCRIPT "${script}${code}")
endfunction()

function(vesk_write_lock_script)
  get_directory_property(script VESK_LOCK_SCRIPT)
  string(APPEND script
    "if(vesk_slot_tests)\n"
    "  list(REMOVE_DUPLICATES vesk_slot_tests)\n"
    "  set_tests_properties(\${vesk_slot_tests} PROPERTIES RESOURCE_GROUPS wine_slot:1)\n"
    "endif()\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_locks.cmake "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_locks.cmake)
endfunction()

# vesk_uses_display(<out var> <source>...): TRUE when a source, or a header it
# includes from its own folder, uses the display's shared state.
function(vesk_uses_display out)
  set(found FALSE)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT path MATCHES "\\.(cpp|h)$" OR NOT EXISTS ${path})
      continue()
    endif()
    get_filename_component(dir ${path} DIRECTORY)
    file(READ ${path} text)
    string(REGEX MATCHALL "#include \"[^\"]+\"" includes "${text}")
    foreach(line ${includes})
      string(REGEX REPLACE "#include \"([^\"]+)\"" "\\1" header "${line}")
      if(EXISTS ${dir}/${header})
        file(READ ${dir}/${header} more)
        string(APPEND text "${more}")
      endif()
    endforeach()
    if(text MATCHES "${VESK_DISPLAY_USE}")
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vesk_add_gtest(<target> SOURCES ... [LIBS ...] [LOCK <name>...] [DEPENDS ...])
# A GoogleTest executable run through Wine; LOCK names CTest resource locks
# for tests that share named objects, ini files or the Windows folder. Tests
# whose sources use the display's pointer, capture, clip or focus take the
# display lock by themselves and start each test with the pointer parked.
function(vesk_add_gtest target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEPENDS;LOCK" ${ARGN})
  vesk_uses_display(display ${A_SOURCES})
  if(display OR VESK_DISPLAY_LOCK IN_LIST A_LOCK)
    list(APPEND A_LOCK ${VESK_DISPLAY_LOCK})
    list(REMOVE_DUPLICATES A_LOCK)
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/tools/tests/display_start.cpp)
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT 120)
  if(A_LOCK)
    vesk_discovered_test_locks(${target} ${A_LOCK})
  endif()
endfunction()

# Writes <build>/dll-manifest.txt: one line "<dll path> <def path>" for every
# library made by vesk_add_dll, read by the export-table check.
function(vesk_write_dll_manifest)
  get_property(dlls GLOBAL PROPERTY VESK_DLLS)
  set(lines "")
  foreach(t ${dlls})
    get_target_property(src ${t} SOURCES)
    get_target_property(dir ${t} SOURCE_DIR)
    set(def "")
    foreach(s ${src})
      if(s MATCHES "\\.def$")
        if(IS_ABSOLUTE ${s})
          set(def ${s})
        else()
          set(def ${dir}/${s})
        endif()
      endif()
    endforeach()
    string(APPEND lines "$<TARGET_FILE:${t}> ${def}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/dll-manifest.txt CONTENT "${lines}")
endfunction()

# vesk_add_bench(<target> SOURCES ... [LIBS ...])
# A benchmark executable, run by `make bench` (never by the tests); it prints
# its own figures.
function(vesk_add_bench target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY VESK_BENCH_LINES "wine $<TARGET_FILE:${target}>")
endfunction()

# vesk_add_bench_command(<command line>): a host command run by `make bench`
# after the benchmark executables (e.g. a reference tool on the same input).
function(vesk_add_bench_command line)
  set_property(GLOBAL APPEND PROPERTY VESK_BENCH_LINES "${line}")
endfunction()

function(vesk_write_bench_manifest)
  get_property(lines GLOBAL PROPERTY VESK_BENCH_LINES)
  list(JOIN lines "\n" text)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench-manifest.txt CONTENT "${text}\n")
endfunction()

# vesk_add_present_subdirs(<dir>...): adds each folder that has a
# CMakeLists.txt. The glob is re-checked at every build, so a folder that
# lands later is picked up without a manual reconfigure.
function(vesk_add_present_subdirs)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    if(found)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
