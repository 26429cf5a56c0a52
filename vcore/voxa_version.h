/*
 * voxa_version.h: the release of the library, for callers that want to
 * compare it at compile time; VOXAVersionInfo and VOXACheckVersion answer
 * the same at run time.
 */
#ifndef VOXA_VERSION_H_INCLUDED
#define VOXA_VERSION_H_INCLUDED

#define VOXA_VERSION_MAJOR 3
#define VOXA_VERSION_MINOR 5
#define VOXA_VERSION_REV 1
#define VOXA_VERSION_BUILD 0

#define VOXA_COMPUTE_VERSION(maj, min, rev)                                   \
    ((maj)*1000000 + (min)*10000 + (rev)*100)
#define VOXA_VERSION_NUM                                                      \
    (VOXA_COMPUTE_VERSION(VOXA_VERSION_MAJOR, VOXA_VERSION_MINOR,             \
                          VOXA_VERSION_REV) +                                 \
     VOXA_VERSION_BUILD)

#define VOXA_RELEASE_DATE 20220630
#define VOXA_RELEASE_NAME "3.5.1"

#endif /* VOXA_VERSION_H_INCLUDED */
