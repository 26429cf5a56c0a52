/*
 * qox_findfile_p.h: where this installation keeps its support data, its
 * plug-ins and its system-wide configuration. Not installed.
 *
 * The directories follow the library: the build records them relative to
 * the library directory (or as absolute paths when so configured), and they
 * are resolved against the directory the running library was loaded from,
 * so that a tree installed with any prefix finds its own files.
 */
#ifndef QOX_FINDFILE_P_H_INCLUDED
#define QOX_FINDFILE_P_H_INCLUDED

#include <string>

/* The support-data directory the file finder searches by default. */
std::string QOXGetInstallDataDir();

/* The directory plug-in drivers are loaded from by default. */
std::string QOXGetInstallPluginDir();

/* The directory whose voxa/ subdirectory holds the system-wide voxarc. */
std::string QOXGetInstallSysConfDir();

/* Puts another directory in the place of the installation's data directory
 * (the test suite points it where its tests want it, so that what is
 * installed on the machine stays out of their sight); null gives the
 * installation's own back. Threads whose finder is already set up keep the
 * directory they have until QOXFinderClean. */
void QOXSetInstallDataDir(const char *pszDir);

#endif /* QOX_FINDFILE_P_H_INCLUDED */
