/*
 * zek_miattrind_p.h: the storage under the built-in attribute index set.
 *
 * The set keeps its field indexes as numbered indexes inside one MapInfo
 * .ind file. ZEKMIINDStorage is the handful of .ind operations the set
 * needs, shaped after the MapInfo driver's index file class so that an
 * adapter over it is a line per operation. Until such storage is
 * installed, every operation that needs the .ind file fails with a report.
 */
#ifndef ZEK_MIATTRIND_P_H_INCLUDED
#define ZEK_MIATTRIND_P_H_INCLUDED

#include <cstdint>

/** Key kinds of .ind indexes. */
enum ZEKMIINDKeyKind
{
    ZEK_MI_KEY_CHAR = 1,
    ZEK_MI_KEY_INTEGER = 2,
    ZEK_MI_KEY_FLOAT = 5
};

/** One open (or openable) .ind file. Index numbers start at 1; record
 * numbers at 1 (feature identifier + 1); a record number of 0 or less
 * means "none". Keys are owned by the storage and valid until the next
 * key of the same index is built. */
class ZEKMIINDStorage
{
  public:
    virtual ~ZEKMIINDStorage();

    /** pszAccess: "r", "r+" or "w+". 0 on success. Reports its own
     * reason on failure only when bQuiet is false. */
    virtual int Open(const char *pszPath, const char *pszAccess,
                     bool bQuiet = false) = 0;
    virtual int Close() = 0;

    /** Number of the new index, negative on failure. */
    virtual int CreateIndex(ZEKMIINDKeyKind eKind, int nKeySize) = 0;

    virtual const unsigned char *BuildKey(int iIndex, int32_t nValue) = 0;
    virtual const unsigned char *BuildKey(int iIndex, double dfValue) = 0;
    virtual const unsigned char *BuildKey(int iIndex,
                                          const char *pszValue) = 0;

    virtual int32_t FindFirst(int iIndex, const unsigned char *pabyKey) = 0;
    virtual int32_t FindNext(int iIndex, const unsigned char *pabyKey) = 0;
    /** 0 on success. */
    virtual int AddEntry(int iIndex, const unsigned char *pabyKey,
                         int32_t nRecordNo) = 0;
};

/** Makes a new, closed storage object, or null when none is available. */
typedef ZEKMIINDStorage *(*ZEKMIINDStorageFactory)();

/** Installs the maker of .ind storage objects (null: none); returns the
 * previous one. The MapInfo driver installs its own when it registers. */
ZEKMIINDStorageFactory ZEKMISetINDStorageFactory(ZEKMIINDStorageFactory pfn);

#endif /* ZEK_MIATTRIND_P_H_INCLUDED */
