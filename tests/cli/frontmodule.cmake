# cmake -DFRONT=<installed doradozuduzo-cli> -DMODULE=<the module's path from the executable's folder>
#       -DBUILT=<the built module> -DVERSION=<x.y.z> -DWORK=<folder> -P frontmodule.cmake
# The installed executable, laid out in a tree of its own, loads the module at its path from the
# executable's folder and nowhere else. One it cannot load, missing or no shared object at all,
# is named in one line on stderr with the loader's reason, and the status is 1.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin)
file(REAL_PATH ${WORK}/bin bin)
file(COPY ${FRONT} DESTINATION ${bin})
get_filename_component(name ${FRONT} NAME)
set(module ${bin}/${MODULE})
get_filename_component(moduleDir ${module} DIRECTORY)
file(MAKE_DIRECTORY ${moduleDir})

function(run case expectStatus expectOut expectErrStart)
  execute_process(COMMAND ${bin}/${name} --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(LENGTH "${expectErrStart}" length)
  string(SUBSTRING "${err}" 0 ${length} errStart)
  string(REGEX MATCHALL "\n" breaks "${err}")
  list(LENGTH breaks errLines)
  set(ok TRUE)
  if(NOT status EQUAL expectStatus OR NOT out STREQUAL expectOut)
    set(ok FALSE)
  elseif(expectErrStart STREQUAL "" AND NOT err STREQUAL "")
    set(ok FALSE)
  elseif(NOT expectErrStart STREQUAL "" AND (NOT errStart STREQUAL expectErrStart OR NOT errLines EQUAL 1
                                            OR NOT err MATCHES "\n$"))
    set(ok FALSE)
  endif()
  if(NOT ok)
    message(SEND_ERROR "${case}: status ${status}, stdout \"${out}\", stderr \"${err}\"; expected status "
                       "${expectStatus}, stdout \"${expectOut}\", stderr \"${expectErrStart}...\"")
  endif()
endfunction()

file(CREATE_LINK ${BUILT} ${module} SYMBOLIC)
run("the module in place" 0 "doradozuduzo-cli ${VERSION}\n" "")
file(REMOVE ${module})
run("no module" 1 "" "doradozuduzo-cli: не удалось загрузить ${module}: ${module}: cannot open shared object file")
file(WRITE ${module} "not a shared object\n")
run("not a shared object" 1 "" "doradozuduzo-cli: не удалось загрузить ${module}: ${module}: ")
file(REMOVE_RECURSE ${WORK})
