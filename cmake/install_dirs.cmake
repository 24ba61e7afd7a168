# The installed layout (GNUInstallDirs): the program and the players' tools in
# bin/, what the program opens at run time (its declarative UI module) in
# lib/velk/, its data in share/velk/. The program finds its library folder from
# its own path, relative to its own folder, so an installed tree works under
# any prefix, also inside a program bundle (DIR/usr run with APPDIR=DIR).
include(GNUInstallDirs)
set(VELK_INSTALL_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/velk)
set(VELK_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velk)
file(RELATIVE_PATH VELK_PROGRAM_LIBRARY_DIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/velk)
