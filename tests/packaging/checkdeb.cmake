# The .deb as cpack makes it, judged by lintian and by what Debian asks of a package: no error
# or warning from lintian, every program and the module stripped, the copyright and the changelog in the
# documentation folder, no maintainer scripts (nothing to run at install), and the module at the
# path the command-line tool looks for it.
#   cmake -DCONFIG=CPackConfig.cmake -DWORK=dir -DMODULE=../lib/.../x.so -DLINTIAN=... -DDPKGDEB=...
#         -DFILE=... -P checkdeb.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CONFIG} -B ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs ${WORK}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack: status ${status}, ${count} packages\n${out}${err}")
endif()
set(failures "")

execute_process(COMMAND ${LINTIAN} --no-tag-display-limit ${debs} OUTPUT_VARIABLE tags ERROR_VARIABLE ignored)
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" errors "${tags}")
if(errors)
  string(APPEND failures "lintian:${errors}\n")
endif()

execute_process(COMMAND ${DPKGDEB} -x ${debs} ${WORK}/root)
execute_process(COMMAND ${DPKGDEB} -e ${debs} ${WORK}/control)
foreach(script preinst postinst prerm postrm)
  if(EXISTS ${WORK}/control/${script})
    string(APPEND failures "a maintainer script: ${script}\n")
  endif()
endforeach()
foreach(doc doc/doradozuduzo/copyright doc/doradozuduzo/changelog.gz man/man1/doradozuduzo.1.gz
            man/man1/doradozuduzo-cli.1.gz)
  if(NOT EXISTS ${WORK}/root/usr/share/${doc})
    string(APPEND failures "no usr/share/${doc}\n")
  endif()
endforeach()
file(READ ${WORK}/root/usr/share/doc/doradozuduzo/copyright copyright LIMIT 200)
if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND failures "copyright not in the machine-readable format\n")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false ${WORK}/root/*)
foreach(f IN LISTS files)
  execute_process(COMMAND ${FILE} -b ${f} OUTPUT_VARIABLE kind)
  if(kind MATCHES "^ELF" AND NOT kind MATCHES ", stripped")
    string(APPEND failures "not stripped: ${f}\n")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/root/usr/bin/${MODULE})
  string(APPEND failures "no module at usr/bin/${MODULE}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}lintian said:\n${tags}")
endif()
message(STATUS "lintian said:\n${tags}")
file(REMOVE_RECURSE ${WORK})
