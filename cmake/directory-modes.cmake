# Run by cpack on the staged files before it packs them.  The directories
# that the installation creates lose to the builder's umask whatever bits it
# masks; in the package they all have the one mode CMakeLists.txt gives.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY}
     DIRECTORY_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
