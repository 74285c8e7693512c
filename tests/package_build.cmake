# Builds the Debian package afresh from the build tree, for the tests that install it.
# -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<folder>
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -G DEB -B "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
