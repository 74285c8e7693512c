# Writes the gzipped man page of one program from its --help and --version with help2man.
# -DPROGRAM=<executable> -DNAME=<name on the page> -DSUMMARY=<one line> -DINCLUDES=<h2m;...>
# -DHELP2MAN=<help2man> -DOUTPUT=<page.1.gz> [-DSUBCOMMANDS=ON: a COMMANDS section from each
# subcommand's --help]
cmake_minimum_required(VERSION 3.25)

# Run by its bare name, so that the usage lines read "veltrax-cli ...", not the build path.
get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
set(ENV{PATH} "${program_dir}:$ENV{PATH}")
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{LANGUAGE})

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(page "${work}/${NAME}.1")
set(include_args)
foreach(file IN LISTS INCLUDES)
  list(APPEND include_args --include=${file})
endforeach()

# Help text kept as it is, in a no-fill block: roff's control characters escaped.
function(roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(SUBCOMMANDS)
  execute_process(COMMAND ${NAME} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" commands "\n${listing}")
  set(section "[COMMANDS]\n")
  foreach(command IN LISTS commands)
    string(STRIP "${command}" command)
    execute_process(COMMAND ${NAME} ${command} --help OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
    # The first line is the command's summary; the rest its usage and options.
    string(FIND "${text}" "\n" end)
    string(SUBSTRING "${text}" 0 ${end} summary)
    string(SUBSTRING "${text}" ${end} -1 body)
    string(STRIP "${body}" body)
    roff_verbatim("${body}" body)
    roff_verbatim("${summary}" summary)
    string(APPEND section ".SS ${command}\n${summary}\n.PP\n.nf\n${body}\n.fi\n")
  endforeach()
  file(WRITE "${work}/${NAME}-commands.h2m" "${section}")
  # First, so that the commands come straight after the options.
  list(PREPEND include_args --include=${work}/${NAME}-commands.h2m)
endif()

# The page is named after the command, whatever name the program gives itself.
execute_process(COMMAND ${NAME} --version OUTPUT_VARIABLE version_text COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "[^ \n]+\n*$" version "${version_text}")
string(STRIP "${version}" version)
execute_process(COMMAND ${HELP2MAN} --no-info --name=${SUMMARY} "--version-string=${NAME} ${version}" ${include_args}
                        --output=${page} ${NAME}
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${page}.gz")
execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${page}.gz" "${OUTPUT}")
